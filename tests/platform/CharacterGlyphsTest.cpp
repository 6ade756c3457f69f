#include "platform/CharacterGlyphs.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

QFont PixelFont(int pixels, bool bold)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The text as QTextLayout lays out one unbounded line of it, left to right,
// its glyph runs one after the other.
class TQtLine
{
public:
    TQtLine(const QFont& font, const QString& text) : Layout(text, font)
    {
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        Layout.setTextOption(option);
        Layout.beginLayout();
        Line = Layout.createLine();
        Line.setLineWidth(0x01000000);
        Line.setPosition({0, 0});
        Layout.endLayout();
        for (const QGlyphRun& run : Line.glyphRuns()) {
            Indexes += run.glyphIndexes();
            Positions += run.positions();
            Fonts += QList<QRawFont>(run.glyphIndexes().size(), run.rawFont());
        }
    }

    QTextLayout Layout;
    QTextLine Line;
    QList<QRawFont> Fonts; // of each glyph
    QList<quint32> Indexes;
    QList<QPointF> Positions;
};

// The window's texts, a trailing space, and texts with pairs that the font
// kerns ("AV", "To") or with a mark that sits on the letter before it.
const char* const Texts[] = {
    " 1234.567 т",
    " 7777777.000 т/час",
    " -3.4028234663852886E38 т",
    "      INF т",
    "   Время :08:00:59",
    "ОШИБКА при ПРИЕМЕ",
    "Нет СВЯЗИ с ЭВМ !!",
    "   ComPort = 2   NumCount = 4",
    "И т о г о          |       Р а с х о д",
    "40BA77023EB8163B",
    "trailing space ",
    "AVATAR",
    "To you",
    "e\u0301t\u00e9",
};

// Each text is laid out as QTextLayout lays it out, glyph for glyph and
// measure for measure; or not at all, and then the text is one that
// QTextLayout does not set as its characters' glyphs side by side. Each is
// laid out afresh and after the others, whose pairs have been learnt.
TEST(CharacterGlyphs, LaysOutAsQTextLayoutOrNotAtAll)
{
    int laidOut = 0;
    for (const QFont& font : {PixelFont(16, true), PixelFont(11, false), PixelFont(7, false)}) {
        TCharacterGlyphs glyphs(font);
        for (const char* text : Texts) {
            const QString line = QString::fromUtf8(text);
            SCOPED_TRACE(line.toStdString() + " at " + std::to_string(font.pixelSize()));
            const TQtLine real(font, line);
            const auto afresh = TCharacterGlyphs(font).LayOut(line);
            const auto own = glyphs.LayOut(line);
            ASSERT_EQ(bool(afresh), bool(own));
            if (!own)
                continue;
            EXPECT_EQ(afresh->Glyphs, own->Glyphs);
            ++laidOut;
            EXPECT_EQ(QList<QRawFont>(line.size(), own->Glyphs.rawFont()), real.Fonts);
            EXPECT_EQ(own->Glyphs.glyphIndexes(), real.Indexes);
            EXPECT_EQ(own->Glyphs.positions(), real.Positions);
            EXPECT_EQ(own->Advance, real.Line.horizontalAdvance());
            EXPECT_EQ(own->Natural, real.Line.naturalTextWidth());
            EXPECT_EQ(own->Ascent, real.Line.ascent());
            EXPECT_EQ(own->Descent, real.Line.descent());
            const QFontMetricsF metrics(font);
            EXPECT_EQ(own->LeftBearing, metrics.leftBearing(line.front()));
            EXPECT_EQ(own->RightBearing, metrics.rightBearing(line.back()));
        }
    }
    EXPECT_GT(laidOut, 20) << "the window's texts are laid out from their glyphs";
}

// A text laid out after another lends the glyphs of the characters both
// begin with, and is laid out as when laid out alone: a text that grows,
// shrinks, changes back, changes its first character or its last, or after
// the common beginning brings a pair that the font kerns, one that it kerns
// otherwise than the pair the text before had there, or a character that it
// has not seen.
TEST(CharacterGlyphs, LaysOutAfterAnotherTextAsAlone)
{
    const char* const sequence[] = {
        " 1234.567 т",
        " 1234.568 т",
        " 1234.567 т",
        " 1234.56",
        " 1234.567 т/час",
        "   Время :08:00:59",
        "   Время :08:01:00",
        "   Время :08:01:00 AVA",
        "   Время :08:01:00 AVAЖ",
        "   Время :08:01:00 AT",
        "   Время :08:01:00 AVA",
        "To you",
        "Ta",
        "2   Время",
        "   ComPort = 2",
        "   ComPort = 3   NumCount = 4",
        "e\u0301t\u00e9",
        " 1.000 т",
    };
    for (const QFont& font : {PixelFont(16, true), PixelFont(11, false)}) {
        TCharacterGlyphs glyphs(font);
        QString previousText;
        std::optional<TCharacterGlyphs::TLine> previous;
        for (const char* text : sequence) {
            const QString line = QString::fromUtf8(text);
            SCOPED_TRACE(previousText.toStdString() + " then " + line.toStdString());
            const auto alone = TCharacterGlyphs(font).LayOut(line);
            const auto after =
                previous ? glyphs.LayOut(line, previousText, *previous) : glyphs.LayOut(line);
            ASSERT_EQ(bool(alone), bool(after));
            if (after) {
                EXPECT_EQ(after->Glyphs, alone->Glyphs);
                EXPECT_EQ(after->Ink, alone->Ink);
                EXPECT_EQ(after->Advance, alone->Advance);
                EXPECT_EQ(after->Natural, alone->Natural);
                EXPECT_EQ(after->LeftBearing, alone->LeftBearing);
                EXPECT_EQ(after->RightBearing, alone->RightBearing);
            }
            previousText = line;
            previous = after;
            if (!previous)
                previousText.clear(); // only a line laid out from glyphs lends them
        }
    }
}

// A pair that QTextLayout kerns is laid out as QTextLayout kerns it; a letter
// and a mark that it joins into one glyph or places on the letter are left to
// QTextLayout, and so is an empty text.
TEST(CharacterGlyphs, KernsPairsAsQTextLayoutAndLeavesMarksToIt)
{
    const QFont font = PixelFont(16, true);
    TCharacterGlyphs glyphs(font);
    const QString kerned = QStringLiteral("AV");
    const TQtLine real(font, kerned);
    ASSERT_EQ(real.Positions.size(), 2);
    ASSERT_NE(real.Positions[1].x(), TQtLine(font, kerned.left(1)).Line.horizontalAdvance())
        << "the font does not kern the pair";
    const auto own = glyphs.LayOut(kerned);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Glyphs.glyphIndexes(), real.Indexes);
    EXPECT_EQ(own->Glyphs.positions(), real.Positions);
    EXPECT_EQ(own->Advance, real.Line.horizontalAdvance());
    EXPECT_EQ(own->Natural, real.Line.naturalTextWidth());
    EXPECT_FALSE(glyphs.LayOut(QString::fromUtf8("e\u0301")));
    EXPECT_FALSE(glyphs.LayOut(QString()));
}

} // namespace
