#pragma once

#include "platform/FormDesc.h"

class QPainter;
class QPalette;
class QRect;

// Draws a bevel `width` pixels wide along the inside of `frame` and shrinks
// `frame` to what lies within it: raised is light over shadow (light along the
// top and left edges), lowered the reverse; none draws and shrinks nothing.
void DrawBevel(QPainter& painter, QRect& frame, TBevelCut cut, int width, const QPalette& palette);
