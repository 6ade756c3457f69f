#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

// The box around the pixels of one colour, e.g. the ink of a caption.
inline QRect InkBox(const QImage& image, const QColor& ink)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == ink)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The application's font, bold and the given number of pixels high, as the
// window's value panels and alarm label have it.
inline QFont BoldPixelFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}
