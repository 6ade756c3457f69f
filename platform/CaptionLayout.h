#pragma once

#include "platform/CharacterGlyphs.h"

#include <QFont>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <optional>
#include <vector>

class QPainter;
class QWidget;

// What a caption wider than its area shows: as much as fits, or the whole
// text in a smaller size of the same font.
enum class TCaptionFit { Clip, Shrink };

// The one-line caption of a control, laid out once for its text and font and
// drawn pixel for pixel as QPainter::drawText(area, alignment |
// Qt::TextSingleLine, text) draws it, as long as it fits the area's width. A
// new text repaints only the columns of the glyphs that differ from the old
// text's, each in its own place; the same text again repaints nothing. A text
// whose characters' glyphs stand side by side is laid out from them, shaped
// once per font, and drawn as that glyph run; any other by QTextLayout. The control's accessible
// name follows the text.
class TCaptionLayout
{
public:
    // Left or centred, top or centred.
    TCaptionLayout(QWidget& owner, Qt::Alignment alignment, TCaptionFit fit = TCaptionFit::Clip);

    const QString& Text() const;
    void SetText(const QString& text);
    // Draws the text into `area` of the owner, laying it out again only when
    // the text or the owner's font has changed since it was last laid out;
    // given `dirty`, the part being repainted, only the glyphs that reach into it.
    void Draw(QPainter& painter, const QRect& area, const std::optional<QRect>& dirty = {});

private:
    void Place(const QRect& area);
    void LayOut(const QFont& font);
    void LayOutByQt(const QFont& font);
    TCharacterGlyphs& GlyphsOf(const QFont& font);
    // Lays the text out in the owner's font, or in the largest smaller size
    // of it that the area's width holds when the text is too wide for it.
    void LayOutToFit(int width);
    void MeasureInk();
    // The pixels that the laid-out text covers, its antialiasing included.
    QRect Covered() const;
    // The glyphs of the line QTextLayout laid out, when they come from one font.
    void MeasureGlyphs();
    QGlyphRun GlyphsInto(const QRect& dirty) const;
    // What a new text repaints: the columns of the glyphs that are not the
    // same glyph in the same place before and after.
    QRect Changed(const QRect& coveredBefore, const TCharacterGlyphs::TLine& before,
                  QPointF originBefore) const;

    QWidget& Owner;
    Qt::Alignment Alignment;
    TCaptionFit Fit;
    QString Content;
    QTextLayout Layout; // the text when it is not laid out from its characters' glyphs
    std::vector<TCharacterGlyphs> Shaped; // one for each font the text was laid out in
    bool FromGlyphs = false;              // laid out from the characters' glyphs
    TCharacterGlyphs::TLine Line; // its measures, and its glyphs when they come from one font
    QString LineText;             // the text laid out: one line
    QFont LineFont;               // the font it was laid out in
    QFont Font;                   // the owner's font when it was laid out
    bool LaidOut = false;
    QRect Area;     // the area it was placed in, empty until the first paint
    QPointF Origin; // where its line starts
    bool Clip = false;
    // How far its glyphs reach from its origin, left and right.
    qreal InkLeft = 0;
    qreal InkRight = 0;
};
