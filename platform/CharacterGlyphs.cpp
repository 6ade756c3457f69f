#include "platform/CharacterGlyphs.h"

#include <QTextLayout>

namespace {

// drawText lays a single line out this wide, so that nothing wraps.
constexpr qreal Unbounded = 0x01000000;

// The text laid out by QTextLayout as drawText lays out a single line, left to right.
class TRealLine
{
public:
    TRealLine(const QFont& font, const QString& text) : Layout(text, font)
    {
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        Layout.setTextOption(option);
        Layout.beginLayout();
        Line = Layout.createLine();
        Line.setLineWidth(Unbounded);
        Line.setPosition({0, 0});
        Layout.endLayout();
        Runs = Line.glyphRuns();
    }
    // Its glyphs when they come from one font.
    std::optional<QGlyphRun> Glyphs() const
    {
        if (Runs.size() != 1)
            return std::nullopt;
        return Runs.front();
    }

    QTextLayout Layout;
    QTextLine Line;
    QList<QGlyphRun> Runs;
};

quint32 PairKey(QChar first, QChar second)
{
    return quint32{first.unicode()} << 16 | second.unicode();
}

} // namespace

TCharacterGlyphs::TCharacterGlyphs(const QFont& font) : FontValue(font) {}

const QFont& TCharacterGlyphs::Font() const
{
    return FontValue;
}

std::optional<TCharacterGlyphs::TLine> TCharacterGlyphs::LayOut(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QList<quint32> indexes(text.size());
    QList<QPointF> positions(text.size());
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const TShape shape = Shape(text[i]);
        if (!shape.Alone || (i > 0 && !SideBySide(text[i - 1], text[i])))
            return std::nullopt;
        indexes[i] = shape.Index;
        positions[i] = {x, Ascent};
        x += shape.Advance;
    }
    TLine line;
    line.Glyphs.setRawFont(Raw);
    line.Glyphs.setGlyphIndexes(indexes);
    line.Glyphs.setPositions(positions);
    line.Advance = x;
    line.Natural = x + Shape(text.back()).Overhang;
    line.Ascent = Ascent;
    line.Descent = Descent;
    return line;
}

TCharacterGlyphs::TShape TCharacterGlyphs::Shape(QChar c)
{
    const auto found = Shapes.constFind(c.unicode());
    if (found != Shapes.cend())
        return *found;
    TShape shape;
    const TRealLine real(FontValue, QString(c));
    const auto glyphs = real.Glyphs();
    if (!c.isSurrogate() && glyphs && glyphs->glyphIndexes().size() == 1) {
        if (!Raw.isValid()) {
            Raw = glyphs->rawFont();
            Ascent = real.Line.ascent();
            Descent = real.Line.descent();
        }
        shape.Alone = glyphs->rawFont() == Raw && real.Line.ascent() == Ascent &&
                      real.Line.descent() == Descent &&
                      glyphs->positions().front() == QPointF(0, Ascent);
        shape.Index = glyphs->glyphIndexes().front();
        shape.Advance = real.Line.horizontalAdvance();
        shape.Overhang = real.Line.naturalTextWidth() - shape.Advance;
    }
    Shapes.insert(c.unicode(), shape);
    return shape;
}

// Whether the pair laid out is the two glyphs side by side, measured as the
// line of the two is measured.
bool TCharacterGlyphs::SideBySide(QChar first, QChar second)
{
    const quint32 key = PairKey(first, second);
    const auto found = Pairs.constFind(key);
    if (found != Pairs.cend())
        return *found;
    const TShape a = Shape(first);
    const TShape b = Shape(second);
    const TRealLine real(FontValue, QString(first) + second);
    const auto glyphs = real.Glyphs();
    const bool sideBySide =
        glyphs && glyphs->rawFont() == Raw &&
        glyphs->glyphIndexes() == QList<quint32>{a.Index, b.Index} &&
        glyphs->positions() == QList<QPointF>{{0, Ascent}, {a.Advance, Ascent}} &&
        real.Line.horizontalAdvance() == a.Advance + b.Advance &&
        real.Line.naturalTextWidth() == a.Advance + b.Advance + b.Overhang;
    Pairs.insert(key, sideBySide);
    return sideBySide;
}
