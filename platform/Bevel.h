#pragma once

#include "platform/FormDesc.h"

class QPainter;
class QPalette;
class QRect;
class QWidget;

// Fills the widget with its background, as Qt fills one that fills its
// background automatically, in the painter that draws the rest of it rather
// than in one of its own; `palette` is the widget's.
void FillBackground(QPainter& painter, const QWidget& widget, const QPalette& palette);

// Draws a bevel `width` pixels wide along the inside of `frame` and shrinks
// `frame` to what lies within it: raised is light over shadow (light along the
// top and left edges), lowered the reverse; none draws and shrinks nothing.
// Only the edges that reach into `dirty`, the part being repainted, are drawn.
void DrawBevel(QPainter& painter, QRect& frame, TBevelCut cut, int width, const QPalette& palette,
               const QRect& dirty);
