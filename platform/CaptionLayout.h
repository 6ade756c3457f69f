#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QTextLayout>

class QPainter;
class QWidget;

// The one-line caption of a control, laid out once for its text and font and
// drawn pixel for pixel as QPainter::drawText(area, alignment |
// Qt::TextSingleLine, text) draws it. A new text repaints only the pixels of
// the old and the new text; the same text again repaints nothing. The
// control's accessible name follows the text.
class TCaptionLayout
{
public:
    // Left or centred, top or centred.
    TCaptionLayout(QWidget& owner, Qt::Alignment alignment);

    const QString& Text() const;
    void SetText(const QString& text);
    // Draws the text into `area` of the owner, laying it out again only when
    // the text or the owner's font has changed since it was last laid out.
    void Draw(QPainter& painter, const QRect& area);

private:
    void Place(const QRect& area);
    void MeasureInk();
    // The pixels that the laid-out text covers, its antialiasing included.
    QRect Covered() const;

    QWidget& Owner;
    Qt::Alignment Alignment;
    QString Content;
    QTextLayout Layout;
    QFont Font; // the owner's font when it was laid out
    bool LaidOut = false;
    QRect Area;     // the area it was placed in, empty until the first paint
    QPointF Origin; // where its line starts
    bool Clip = false;
    // How far its glyphs reach from its origin, left and right.
    qreal InkLeft = 0;
    qreal InkRight = 0;
};
