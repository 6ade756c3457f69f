#pragma once

#include <QImage>

// The main window as it opens, at its designed client size and before the
// first tick, drawn by the platform in use. Offscreen, this is the README's
// picture, docs/window.png.
QImage WindowPicture();
