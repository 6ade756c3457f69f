#include "platform/CharacterGlyphs.h"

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
        }
    }
    EXPECT_GT(laidOut, 20) << "the window's texts are laid out from their glyphs";
}

// A pair that QTextLayout kerns, or a letter and a mark that it joins into one
// glyph or places on the letter, is left to QTextLayout; so is an empty text.
TEST(CharacterGlyphs, LeavesKernedPairsAndMarksToQTextLayout)
{
    TCharacterGlyphs glyphs(PixelFont(16, true));
    for (const char* text : {"AV", "e\u0301"}) {
        SCOPED_TRACE(text);
        const QString line = QString::fromUtf8(text);
        const TQtLine real(PixelFont(16, true), line);
        const qreal alone = TQtLine(PixelFont(16, true), line.left(1)).Line.horizontalAdvance();
        ASSERT_TRUE(real.Positions.size() != 2 || real.Positions[1].x() != alone)
            << "the font sets them as two glyphs side by side";
        EXPECT_FALSE(glyphs.LayOut(line));
    }
    EXPECT_FALSE(glyphs.LayOut(QString()));
}

} // namespace
