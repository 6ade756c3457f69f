#include "platform/CharacterGlyphs.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>
#include <vector>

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
    return LayOut(text, {}, TLine());
}

// One look-up of each character and of each pair that the previous text
// does not begin with; a pair not known yet has the text learnt first. A
// glyph stands where the advances of the characters before it and the
// kerning of the pairs before it put it, so the glyphs of the characters the
// two texts begin with are the same.
std::optional<TCharacterGlyphs::TLine>
TCharacterGlyphs::LayOut(const QString& text, const QString& previousText, const TLine& previous)
{
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype size = text.size();
    const qsizetype most = std::min(size, previousText.size());
    qsizetype shared = 0;
    while (shared < most && text[shared] == previousText[shared])
        ++shared;
    TLine line;
    QList<quint32> indexes(size);
    QList<QPointF> positions(size);
    line.Ink.resize(size);
    quint32* index = indexes.data();
    QPointF* position = positions.data();
    QRectF* ink = line.Ink.data();
    const QList<QPointF> previousPositions = previous.Glyphs.positions();
    std::copy_n(previous.Glyphs.glyphIndexes().cbegin(), shared, index);
    std::copy_n(previousPositions.cbegin(), shared, position);
    std::copy_n(previous.Ink.cbegin(), shared, ink);
    qreal x = shared == 0 ? 0 : previousPositions[shared - 1].x() + Shape(text[shared - 1]).Advance;
    for (qsizetype i = shared; i < size; ++i) {
        if (i > 0) {
            const auto pair = Pairs.constFind(PairKey(text[i - 1], text[i]));
            if (pair == Pairs.cend()) {
                Learn(text, shared > 0);
                return LayOut(text, previousText, previous);
            }
            if (!*pair)
                return std::nullopt;
            x += **pair;
        }
        const TShape shape = Shape(text[i]);
        if (!shape.Alone)
            return std::nullopt;
        index[i] = shape.Index;
        position[i] = {x, Ascent};
        ink[i] = shape.Ink.translated(position[i]);
        x += shape.Advance;
    }
    const TShape last = Shape(text.back());
    line.Glyphs.setRawFont(Raw);
    line.Glyphs.setGlyphIndexes(indexes);
    line.Glyphs.setPositions(positions);
    line.Advance = x;
    line.Natural = x + last.Overhang;
    line.Ascent = Ascent;
    line.Descent = Descent;
    line.LeftBearing = shared > 0 ? previous.LeftBearing : Shape(text.front()).LeftBearing;
    line.RightBearing = last.RightBearing;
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
        shape.Ink = Raw.boundingRect(shape.Index);
        shape.Advance = real.Line.horizontalAdvance();
        shape.Overhang = real.Line.naturalTextWidth() - shape.Advance;
        const QFontMetricsF metrics(FontValue);
        shape.LeftBearing = metrics.leftBearing(c);
        shape.RightBearing = metrics.rightBearing(c);
    }
    Shapes.insert(c.unicode(), shape);
    return shape;
}

// A text that begins as the text before it is one of a series that changes
// in places, as numbers, counts and the clock do, whose characters come
// together in ever new pairs: it has every pair of the characters seen that
// is not known yet laid out by QTextLayout in one line, so that the texts
// after it learn only once they bring a new character. Any other text, such
// as one of a few fixed messages, has its own pairs laid out, which costs no
// more than laying it out once. Each new character is shaped alone first.
// What the line laid out does not tell counts as not side by side, and goes
// to QTextLayout.
void TCharacterGlyphs::Learn(const QString& text, bool series)
{
    bool alone = true;
    for (const QChar c : text)
        alone = Shape(c).Alone && alone;
    if (alone)
        LearnFrom(series ? UnknownPairs() : text);
    for (qsizetype i = 1; i < text.size(); ++i)
        if (!Pairs.contains(PairKey(text[i - 1], text[i])))
            Pairs.insert(PairKey(text[i - 1], text[i]), std::nullopt);
}

// The pairs of the characters seen that are not known yet, each once, in a
// line that walks from pair to pair: each character within a walk ends one
// pair and begins the next, so the line is about half as long as the pairs
// set one after the other, and costs QTextLayout about half as much.
QString TCharacterGlyphs::UnknownPairs() const
{
    QString characters;
    for (auto shape = Shapes.cbegin(); shape != Shapes.cend(); ++shape)
        if (shape->Alone)
            characters += QChar(shape.key());
    // For each character, those that may follow it whose pair is not known.
    std::vector<QString> next(characters.size());
    for (qsizetype first = 0; first < characters.size(); ++first)
        for (const QChar second : characters)
            if (!Pairs.contains(PairKey(characters[first], second)))
                next[first] += second;
    QString line;
    for (qsizetype start = 0; start < characters.size(); ++start) {
        if (next[start].isEmpty())
            continue;
        line += characters[start];
        for (qsizetype at = start; !next[at].isEmpty();) {
            const QChar step = next[at].back();
            next[at].chop(1);
            line += step;
            at = characters.indexOf(step);
        }
    }
    return line;
}

// A line whose glyphs are its characters' own, from the one font, and whose
// measures are those of its glyphs, tells for each of its pairs how far the
// font kerns it. Any other tells nothing.
void TCharacterGlyphs::LearnFrom(const QString& text)
{
    if (text.isEmpty())
        return;
    const TRealLine real(FontValue, text);
    QList<quint32> indexes;
    QList<QPointF> positions;
    for (const QGlyphRun& run : real.Runs) {
        if (run.rawFont() != Raw)
            return;
        indexes += run.glyphIndexes();
        positions += run.positions();
    }
    if (indexes.size() != text.size())
        return;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const TShape shape = Shape(text[i]);
        if (!shape.Alone || indexes[i] != shape.Index || positions[i].y() != Ascent)
            return;
    }
    const TShape last = Shape(text.back());
    const qreal advance = positions.back().x() + last.Advance;
    if (real.Line.horizontalAdvance() != advance ||
        real.Line.naturalTextWidth() != advance + last.Overhang)
        return;
    for (qsizetype i = 1; i < text.size(); ++i)
        Pairs.insert(PairKey(text[i - 1], text[i]),
                     positions[i].x() - positions[i - 1].x() - Shape(text[i - 1]).Advance);
}
