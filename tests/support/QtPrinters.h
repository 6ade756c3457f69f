#pragma once

#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <ostream>

// How gtest shows the Qt values that tests compare: as text, not as the bytes
// of the object. gtest finds them by argument-dependent lookup, so they live in
// Qt's namespace, the global one. Every test source sees them: they are part
// of the test programs' precompiled header.

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << "\" (" << bytes.toHex(' ').toStdString() << ')';
}

inline void PrintTo(const QColor& colour, std::ostream* out)
{
    if (!colour.isValid()) {
        *out << "QColor(invalid)";
        return;
    }
    *out << "QColor(" << colour.red() << ", " << colour.green() << ", " << colour.blue();
    if (colour.alpha() != 255)
        *out << ", alpha " << colour.alpha();
    *out << ')';
}

inline void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << '(' << point.x() << ", " << point.y() << ')';
}

inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << 'x' << size.height();
}

inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << 'x' << rect.height() << " at (" << rect.x() << ", " << rect.y() << ')';
}
