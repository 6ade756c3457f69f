#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <optional>

// Lays a line of text out from the glyphs of its characters, each shaped
// once in one font, set side by side and each pair kerned as the font kerns
// it; for as long as that is how QTextLayout lays the text out: each
// character one glyph of the font itself, and each neighbouring pair not
// joined. Each pair's kerning, or that it is joined, is learnt once from
// QTextLayout, many pairs at a time. Shaping a whole text anew costs many
// times more than adding up the glyphs of its characters.
class TCharacterGlyphs
{
public:
    explicit TCharacterGlyphs(const QFont& font);

    const QFont& Font() const;

    // A line as QTextLine measures it, from its top left corner.
    struct TLine
    {
        QGlyphRun Glyphs;
        QList<QRectF> Ink; // the bounds of each glyph's ink where it stands
        qreal Advance = 0; // horizontalAdvance
        qreal Natural = 0; // naturalTextWidth
        qreal Ascent = 0;
        qreal Descent = 0;
        qreal LeftBearing = 0;  // QFontMetricsF::leftBearing of its first character
        qreal RightBearing = 0; // and rightBearing of its last
    };
    // The text in one line, or nothing when it is not its characters' glyphs
    // side by side, or is empty.
    std::optional<TLine> LayOut(const QString& text);
    // The same, where `previous`, a line this laid out before from
    // `previousText`, lends its glyphs to the characters both texts begin with.
    std::optional<TLine> LayOut(const QString& text, const QString& previousText,
                                const TLine& previous);

private:
    struct TShape
    {
        bool Alone = false; // one glyph of the font, on the baseline
        quint32 Index = 0;
        qreal Advance = 0;
        qreal Overhang = 0; // how much wider the natural width is than the advance
        QRectF Ink;         // the bounds of the glyph's ink from its origin
        qreal LeftBearing = 0;
        qreal RightBearing = 0;
    };
    TShape Shape(QChar c);
    void Learn(const QString& text, bool series);
    QString UnknownPairs() const;
    void LearnFrom(const QString& text);

    QFont FontValue;
    QRawFont Raw; // the font of the first glyph shaped; every other must be in it too
    qreal Ascent = 0;
    qreal Descent = 0;
    QHash<char16_t, TShape> Shapes;
    // By the two characters, how far the font moves the second glyph from
    // where the first one's advance puts it; nothing for a pair not set side
    // by side.
    QHash<quint32, std::optional<qreal>> Pairs;
};
