#include "platform/CaptionLayout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QWidget>
#include <QtMath>
#include <algorithm>
#include <limits>

namespace {

// drawText lays a single line out this wide, so that nothing wraps.
constexpr qreal Unbounded = 0x01000000;

// drawText's single line: line breaks, carriage returns and tabs become spaces.
QString SingleLine(QString text)
{
    const auto breaks = [](QChar c) { return c == u'\n' || c == u'\r' || c == u'\t'; };
    if (std::none_of(text.cbegin(), text.cend(), breaks))
        return text; // shared, not copied
    for (QChar& c : text)
        if (breaks(c))
            c = u' ';
    return text;
}

} // namespace

TCaptionLayout::TCaptionLayout(QWidget& owner, Qt::Alignment alignment, TCaptionFit fit)
    : Owner(owner), Alignment(alignment), Fit(fit)
{
    Layout.setCacheEnabled(true); // keeps the shaped glyphs from one paint to the next
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    Layout.setTextOption(option);
}

const QString& TCaptionLayout::Text() const
{
    return Content;
}

void TCaptionLayout::SetText(const QString& text)
{
    if (text == Content)
        return;
    Content = text;
    LaidOut = false;
    Owner.setAccessibleName(text);
    // Not painted yet, or hidden: it is painted whole, and laid out, when shown.
    if (Area.isNull() || !Owner.isVisible())
        return;
    const QRect covered = Covered();
    const TCharacterGlyphs::TLine before = Line;
    const QPointF originBefore = Origin;
    Place(Area);
    const QRect changed = Changed(covered, before, originBefore);
    if (!changed.isEmpty())
        Owner.update(changed);
}

void TCaptionLayout::Draw(QPainter& painter, const QRect& area, const std::optional<QRect>& dirty)
{
    if (!LaidOut || area != Area || Owner.font() != Font)
        Place(area);
    if (Content.isEmpty() || painter.pen().style() == Qt::NoPen)
        return;
    if (Clip) {
        painter.save();
        painter.setClipRect(QRectF(Area), Qt::IntersectClip);
    }
    if (FromGlyphs)
        painter.drawGlyphRun(Origin, dirty ? GlyphsInto(*dirty) : Line.Glyphs);
    else
        Layout.lineAt(0).draw(&painter, Origin);
    if (Clip)
        painter.restore();
}

// Lays the text out as drawText does, in one line from (0, 0), and places it
// in the area as drawText aligns it: by its advance, and clipped to the area
// only when its natural width or its height does not fit.
void TCaptionLayout::Place(const QRect& area)
{
    const bool widthChanged = Fit == TCaptionFit::Shrink && area.width() != Area.width();
    if (!LaidOut || Owner.font() != Font || widthChanged) {
        Font = Owner.font();
        LayOutToFit(area.width());
        LaidOut = true;
        MeasureInk();
    }
    Area = area;
    const QRectF r(area);
    const qreal height = Line.Ascent + Line.Descent;
    const qreal top = Alignment & Qt::AlignVCenter ? (r.height() - height) / 2 : 0;
    const auto left = [&](qreal width) {
        return Alignment & Qt::AlignHCenter ? (r.width() - width) / 2 : 0;
    };
    Origin = {r.x() + left(Line.Advance), r.y() + top};
    const qreal natural = Line.Natural;
    Clip = !r.contains(QRectF(r.x() + left(natural), r.y() + top, natural, height));
    // QTextLayout rounds where each of its items starts to 1/64 of a pixel,
    // halves away from zero; the glyph run rounds where each glyph does. Left
    // of or above the owner's origin the two may differ by that 1/64.
    if (FromGlyphs && (Origin.x() < 0 || Origin.y() < 0))
        LayOutByQt(LineFont);
}

void TCaptionLayout::LayOut(const QFont& font)
{
    QString text = SingleLine(Content);
    // The line before, when it is this font's glyphs, lends those of the
    // characters both texts begin with.
    const bool previous = FromGlyphs && LineFont == font;
    auto line =
        previous ? GlyphsOf(font).LayOut(text, LineText, Line) : GlyphsOf(font).LayOut(text);
    LineText = std::move(text);
    LineFont = font;
    if (line) {
        Line = std::move(*line);
        FromGlyphs = true;
        return;
    }
    LayOutByQt(font);
}

void TCaptionLayout::LayOutByQt(const QFont& font)
{
    FromGlyphs = false;
    Layout.setFont(font);
    Layout.setText(LineText);
    Layout.beginLayout();
    QTextLine line = Layout.createLine();
    line.setLineWidth(Unbounded);
    line.setPosition({0, 0});
    Layout.endLayout();
    Line = {
        {}, {}, line.horizontalAdvance(), line.naturalTextWidth(), line.ascent(), line.descent()};
    if (!LineText.isEmpty()) {
        const QFontMetricsF metrics(font);
        Line.LeftBearing = metrics.leftBearing(LineText.front());
        Line.RightBearing = metrics.rightBearing(LineText.back());
    }
    MeasureGlyphs();
}

TCharacterGlyphs& TCaptionLayout::GlyphsOf(const QFont& font)
{
    for (TCharacterGlyphs& glyphs : Shaped)
        if (glyphs.Font() == font)
            return glyphs;
    return Shaped.emplace_back(font);
}

// A pixel (or half a point) smaller at a time, down to a single pixel.
void TCaptionLayout::LayOutToFit(int width)
{
    QFont font(Font, &Owner);
    LayOut(font);
    if (Fit == TCaptionFit::Clip)
        return;
    while (Line.Natural > width) {
        if (font.pixelSize() > 1)
            font.setPixelSize(font.pixelSize() - 1);
        else if (font.pointSizeF() > 1)
            font.setPointSizeF(std::max(1.0, font.pointSizeF() - 0.5));
        else
            return;
        LayOut(font);
    }
}

void TCaptionLayout::MeasureInk()
{
    if (LineText.isEmpty())
        return;
    InkLeft = std::min(0.0, Line.LeftBearing);
    InkRight = std::max(Line.Advance, Line.Natural) - std::min(0.0, Line.RightBearing);
}

// Its columns from the first glyph's overhang on the left to the last one's on
// the right, and a pixel more on either side for antialiasing and the
// rounding to whole pixels; the owner's full height, for marks above or
// below the line.
QRect TCaptionLayout::Covered() const
{
    if (LineText.isEmpty())
        return {};
    const int left = qFloor(Origin.x() + InkLeft) - 1;
    const int right = qCeil(Origin.x() + InkRight) + 1;
    return {left, 0, right - left, Owner.height()};
}

void TCaptionLayout::MeasureGlyphs()
{
    const QList<QGlyphRun> runs = Layout.lineAt(0).glyphRuns();
    if (runs.isEmpty())
        return;
    const QRawFont font = runs.front().rawFont();
    QList<quint32> indexes;
    QList<QPointF> positions;
    for (const QGlyphRun& run : runs) {
        if (run.rawFont() != font)
            return;
        indexes += run.glyphIndexes();
        positions += run.positions();
    }
    for (qsizetype i = 0; i < indexes.size(); ++i)
        Line.Ink.append(font.boundingRect(indexes[i]).translated(positions[i]));
    Line.Glyphs.setRawFont(font);
    Line.Glyphs.setGlyphIndexes(indexes);
    Line.Glyphs.setPositions(positions);
}

// The glyphs from the first to the last whose columns, as Changed counts
// them, reach into `dirty`: the others lie wholly outside the part being
// repainted.
QGlyphRun TCaptionLayout::GlyphsInto(const QRect& dirty) const
{
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < Line.Ink.size(); ++i) {
        const QRectF& ink = Line.Ink[i];
        if (qFloor(Origin.x() + ink.left()) - 1 <= dirty.right() &&
            qCeil(Origin.x() + ink.right()) >= dirty.left()) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    if (first == 0 && last + 1 == Line.Ink.size())
        return Line.Glyphs;
    QGlyphRun run;
    if (first < 0)
        return run;
    run.setRawFont(Line.Glyphs.rawFont());
    run.setGlyphIndexes(Line.Glyphs.glyphIndexes().mid(first, last + 1 - first));
    run.setPositions(Line.Glyphs.positions().mid(first, last + 1 - first));
    return run;
}

// Glyphs that are the same and in the same place draw the same pixels, so
// only the others' ink changes: its columns a pixel more on either side for
// antialiasing and the rounding to whole pixels, its rows two more above and
// below, as hinting may move a glyph's outline up or down. When the fonts
// differ, or a text's glyphs come from more than one, all of both texts'
// pixels change.
QRect TCaptionLayout::Changed(const QRect& coveredBefore, const TCharacterGlyphs::TLine& before,
                              QPointF originBefore) const
{
    const QList<quint32> old = before.Glyphs.glyphIndexes();
    const QList<quint32> now = Line.Glyphs.glyphIndexes();
    if (old.isEmpty() || now.isEmpty() || before.Glyphs.rawFont() != Line.Glyphs.rawFont())
        return coveredBefore | Covered();
    const QList<QPointF> oldPositions = before.Glyphs.positions();
    const QList<QPointF> nowPositions = Line.Glyphs.positions();
    // QPointF compares fuzzily; most glyphs kept stand exactly where they stood.
    const auto same = [&](qsizetype o, qsizetype n) {
        if (old[o] != now[n])
            return false;
        const QPointF was = originBefore + oldPositions[o];
        const QPointF is = Origin + nowPositions[n];
        return (was.x() == is.x() && was.y() == is.y()) || was == is;
    };
    qsizetype head = 0;
    while (head < old.size() && head < now.size() && same(head, head))
        ++head;
    qsizetype tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           same(old.size() - 1 - tail, now.size() - 1 - tail))
        ++tail;
    qreal left = std::numeric_limits<qreal>::max();
    qreal top = left;
    qreal right = std::numeric_limits<qreal>::lowest();
    qreal bottom = right;
    const auto add = [&](const QRectF& ink, QPointF origin) {
        left = std::min(left, origin.x() + ink.left());
        top = std::min(top, origin.y() + ink.top());
        right = std::max(right, origin.x() + ink.right());
        bottom = std::max(bottom, origin.y() + ink.bottom());
    };
    for (qsizetype i = head; i < old.size() - tail; ++i)
        add(before.Ink[i], originBefore);
    for (qsizetype i = head; i < now.size() - tail; ++i)
        add(Line.Ink[i], Origin);
    if (left > right)
        return {};
    const int first = qFloor(left) - 1;
    const int firstRow = qFloor(top) - 2;
    return {first, firstRow, qCeil(right) + 1 - first, qCeil(bottom) + 2 - firstRow};
}
