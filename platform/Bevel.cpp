/*
 * Paints a widget's background and bevelled frames from the palette's Light and Dark colours.
 * DrawBevel draws rings one pixel wide inward, shrinking the frame after each ring.
 */
#include "platform/Bevel.h"

#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QWidget>

void FillBackground(QPainter& painter, const QWidget& widget, const QPalette& palette)
{
    painter.fillRect(widget.rect(), palette.brush(widget.backgroundRole()));
}

void DrawBevel(QPainter& painter, QRect& frame, TBevelCut cut, int width, const QPalette& palette,
               const QRect& dirty)
{
    if (cut == TBevelCut::bvNone)
        return;
    const QColor light = palette.color(QPalette::Light);
    const QColor shadow = palette.color(QPalette::Dark);
    const QColor& topLeft = cut == TBevelCut::bvRaised ? light : shadow;
    const QColor& bottomRight = cut == TBevelCut::bvRaised ? shadow : light;
    const auto edge = [&](int x, int y, int w, int h, const QColor& colour) {
        const QRect line(x, y, w, h);
        if (line.intersects(dirty))
            painter.fillRect(line, colour);
    };
    // Ends early once the frame is empty: a frame 4 wide with width 3 draws rings 4 and 2 wide,
    // then stops at width 0.
    for (int ring = 0; ring < width && frame.isValid(); ++ring) {
        edge(frame.left(), frame.top(), frame.width(), 1, topLeft);
        edge(frame.left(), frame.top(), 1, frame.height(), topLeft);
        // Drawn after the top and left edges, so the top-right and bottom-left corner pixels take
        // the bottom-right colour.
        edge(frame.left(), frame.bottom(), frame.width(), 1, bottomRight);
        edge(frame.right(), frame.top(), 1, frame.height(), bottomRight);
        frame.adjust(1, 1, -1, -1);
    }
}
