#include "platform/CaptionLayout.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// What the caption is measured against: QPainter::drawText into the same area.
class TDrawnText : public QWidget
{
public:
    Qt::Alignment Alignment;
    QRect Area;
    QString Text;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawText(Area, Alignment | Qt::TextSingleLine, Text);
    }
};

class TLaidOutText : public QWidget
{
public:
    explicit TLaidOutText(Qt::Alignment alignment) : Caption(*this, alignment) {}
    QRect Area;
    TCaptionLayout Caption;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Caption.Draw(painter, Area);
    }
};

QFont PixelFont(int pixels, bool bold, bool italic = false)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// The captions of the window in all their states, and texts that drawText
// changes before laying them out.
const QString Texts[] = {
    QStringLiteral("0.000"),
    QStringLiteral(" 63.000 т"),
    QStringLiteral(" -5.500 т/час"),
    QStringLiteral(" 7777777.000 т"),
    QStringLiteral("ОШИБКА при ПРИЕМЕ"),
    QStringLiteral("Нет СВЯЗИ с ЭВМ !!"),
    QStringLiteral("   Время :08:00:04"),
    QStringLiteral("   ComPort = 1   NumCount = 4"),
    QStringLiteral("И т о г о          |       Р а с х о д"),
    QStringLiteral("Поточные  В е с ы"),
    QStringLiteral("40BA77023EB8163B"),
    QStringLiteral("tab\there, line\nbreak, return\rtoo"),
    QStringLiteral("&Mnemonic && ampersand "),
    QString(),
};

// Areas the size of the window's panels, inset by their bevels, and one too
// small for most texts, which drawText clips.
const QRect Areas[] = {{2, 2, 216, 26}, {4, 4, 432, 22}, {3, 2, 113, 17}, {5, 3, 40, 9}};

struct TFontCase
{
    const char* Name;
    QFont Font;
    Qt::Alignment Alignment;
    friend void PrintTo(const TFontCase& c, std::ostream* out) { *out << c.Name; }
};

class CaptionLayout : public ::testing::TestWithParam<TFontCase>
{
};

// Every text, area and font pixel for pixel as drawText draws it, also when
// the font changes after the text has been laid out.
TEST_P(CaptionLayout, DrawsEveryPixelAsDrawTextDoes)
{
    const TFontCase& c = GetParam();
    TDrawnText reference;
    TLaidOutText caption(c.Alignment);
    reference.Alignment = c.Alignment;
    for (QWidget* widget : {static_cast<QWidget*>(&reference), static_cast<QWidget*>(&caption)}) {
        widget->resize(440, 30);
        widget->setFont(PixelFont(7, false));
    }
    for (const QString& text : Texts) {
        for (const QRect& area : Areas) {
            SCOPED_TRACE(text.toStdString() + " in " + std::to_string(area.width()) + "x" +
                         std::to_string(area.height()));
            reference.Area = caption.Area = area;
            reference.Text = text;
            caption.Caption.SetText(text);
            reference.setFont(PixelFont(7, false));
            caption.setFont(PixelFont(7, false));
            caption.grab(); // laid out in the first font
            reference.setFont(c.Font);
            caption.setFont(c.Font);
            EXPECT_EQ(caption.grab().toImage(), reference.grab().toImage());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, CaptionLayout,
    ::testing::Values(
        TFontCase{"Bold16Centred", PixelFont(16, true), Qt::AlignCenter},
        TFontCase{"BoldItalic32Centred", PixelFont(32, true, true), Qt::AlignCenter},
        TFontCase{"Bold12Centred", PixelFont(12, true), Qt::AlignCenter},
        TFontCase{"SystemFontLeft", QApplication::font(), Qt::AlignLeft | Qt::AlignVCenter},
        TFontCase{"Bold16Left", PixelFont(16, true), Qt::AlignLeft | Qt::AlignVCenter},
        TFontCase{"Regular11TopLeft", PixelFont(11, false), Qt::AlignLeft | Qt::AlignTop}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CaptionLayoutText, AccessibleNameFollowsTheText)
{
    TLaidOutText caption(Qt::AlignCenter);
    caption.Caption.SetText(QStringLiteral("0.000"));
    EXPECT_EQ(caption.Caption.Text(), QStringLiteral("0.000"));
    EXPECT_EQ(caption.accessibleName(), QStringLiteral("0.000"));
}

} // namespace
