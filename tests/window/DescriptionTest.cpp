#include "WindowFixture.h"
#include "platform/GroupBox.h"
#include "platform/Label.h"
#include "platform/Panel.h"
#include "platform/StatusBar.h"
#include "platform/Timer.h"
#include "serial/CommDrv.h"

#include <QTimer>
#include <optional>

namespace {

const QColor Teal(0, 128, 128);
const QColor Blue(0, 0, 255);
const QColor Navy(0, 0, 128);
const QColor Red(255, 0, 0);
const QColor Silver(192, 192, 192);
const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);
const QColor Face; // the platform's face colour

QString Spaces(int n)
{
    return QString(n, QLatin1Char(' '));
}

enum TKind { GroupBox, Label, Panel };
using enum TBevelCut;

struct TLook
{
    TBevelCut Outer = bvRaised;
    TBevelCut Inner = bvNone;
    int Width = 1;
};
const TLook Plain{};
const TLook InnerRaised{.Inner = bvRaised, .Width = 2};

// One row of the window's table of controls.
struct TControlRow
{
    const char* Name;
    TKind Kind;
    const char* Parent; // "" for the window
    QRect Place;
    QString Text;
    QColor Color;
    QColor FontColor;
    int PixelHeight;
    bool Bold;
    bool Italic;
    bool Shown; // shown by its own setting
    int Tag = 0;
    TLook Look = Plain;
};

const std::vector<TControlRow>& Table()
{
    static const std::vector<TControlRow> rows = {
        {"WeightGroupBox",
         GroupBox,
         "",
         {10, 50, 450, 100},
         "Весы",
         Teal,
         Blue,
         16,
         true,
         false,
         true},
        {"AvarTrmnlLabel",
         Label,
         "WeightGroupBox",
         {5, 53, 440, 30},
         "АВАРИЯ",
         White,
         Red,
         16,
         true,
         false,
         false},
        {"WeightWPanel",
         Panel,
         "WeightGroupBox",
         {5, 52, 220, 30},
         "0.000",
         White,
         Navy,
         16,
         true,
         false,
         true},
        {"WeightHeadPanel",
         Panel,
         "WeightGroupBox",
         {5, 20, 440, 30},
         "И т о г о" + Spaces(10) + "|" + Spaces(7) + "Р а с х о д",
         Silver,
         Navy,
         16,
         true,
         false,
         true,
         0,
         {.Outer = bvRaised, .Inner = bvRaised, .Width = 2}},
        {"InfPanel",
         Panel,
         "WeightGroupBox",
         {5, 117, 440, 30},
         "00000000",
         White,
         Navy,
         16,
         true,
         false,
         false},
        {"InfHeadPanel",
         Panel,
         "WeightGroupBox",
         {5, 85, 440, 30},
         "Вспомогательная  Информация",
         Face,
         Navy,
         16,
         true,
         false,
         false,
         0,
         InnerRaised},
        {"WeightOPanel",
         Panel,
         "WeightGroupBox",
         {225, 52, 220, 30},
         "0.000",
         White,
         Navy,
         16,
         true,
         false,
         true},
        {"WghtDriverGroupBox",
         GroupBox,
         "",
         {465, 52, 210, 45},
         "Управление",
         Face,
         Blue,
         15,
         false,
         false,
         false},
        {"WghtParamDesignedCleanPanel",
         Panel,
         "WghtDriverGroupBox",
         {5, 15, 200, 25},
         "Обнулить Итого",
         Face,
         Black,
         12,
         true,
         false,
         true,
         0,
         InnerRaised},
        {"WghtParamGroupBox",
         GroupBox,
         "",
         {467, 95, 210, 120},
         "Параметры",
         Face,
         Blue,
         15,
         false,
         false,
         false},
        {"WghtParamDesignedMinPanel",
         Panel,
         "WghtParamGroupBox",
         {5, 15, 130, 25},
         "Не чувствит.",
         Face,
         Black,
         12,
         true,
         false,
         true,
         0,
         InnerRaised},
        {"WghtParamDesignedWPanel",
         Panel,
         "WghtParamGroupBox",
         {5, 40, 130, 25},
         "Порог Итого",
         Face,
         Black,
         12,
         true,
         false,
         true,
         0,
         InnerRaised},
        {"WghtParamWPanel",
         Panel,
         "WghtParamGroupBox",
         {135, 40, 70, 25},
         "10.00",
         White,
         Black,
         12,
         true,
         false,
         true,
         2},
        {"WghtParamMinPanel",
         Panel,
         "WghtParamGroupBox",
         {135, 15, 70, 25},
         "0",
         White,
         Black,
         12,
         true,
         false,
         true,
         1},
        {"WghtParamDesignedOPanel",
         Panel,
         "WghtParamGroupBox",
         {5, 65, 130, 25},
         "Порог Расхода",
         Face,
         Black,
         12,
         true,
         false,
         true,
         0,
         InnerRaised},
        {"WghtParamDesignedLimOPanel",
         Panel,
         "WghtParamGroupBox",
         {5, 90, 130, 25},
         "Предел Расхода",
         Face,
         Black,
         12,
         true,
         false,
         true,
         0,
         InnerRaised},
        {"WghtParamOPanel",
         Panel,
         "WghtParamGroupBox",
         {135, 65, 70, 25},
         "10.00",
         White,
         Black,
         12,
         true,
         false,
         true,
         2},
        {"WghtParamLimOPanel",
         Panel,
         "WghtParamGroupBox",
         {135, 90, 70, 25},
         "10.00",
         White,
         Black,
         12,
         true,
         false,
         true,
         2},
        {"HeadPanel",
         Panel,
         "",
         {70, 10, 341, 30},
         "Поточные  В е с ы",
         Teal,
         White,
         32,
         true,
         true,
         true,
         0,
         {.Outer = bvNone}},
    };
    return rows;
}

QString CaptionOf(QWidget* control, TKind kind)
{
    switch (kind) {
    case GroupBox:
        return qobject_cast<TGroupBox*>(control)->Caption();
    case Label:
        return qobject_cast<TLabel*>(control)->Caption();
    case Panel:
        return qobject_cast<TPanel*>(control)->Caption();
    }
    return {};
}

bool IsKind(QWidget* control, TKind kind)
{
    switch (kind) {
    case GroupBox:
        return qobject_cast<TGroupBox*>(control);
    case Label:
        return qobject_cast<TLabel*>(control);
    case Panel:
        return qobject_cast<TPanel*>(control);
    }
    return false;
}

class Description : public WindowFixture
{
};

TEST_F(Description, EveryControlIsAsTheTableGivesIt)
{
    QWidget* clientArea = Control("WeightGroupBox")->parentWidget();
    for (const TControlRow& row : Table()) {
        SCOPED_TRACE(row.Name);
        QWidget* control = Control(row.Name);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(IsKind(control, row.Kind));
        EXPECT_EQ(control->parentWidget(), *row.Parent ? Control(row.Parent) : clientArea);
        EXPECT_EQ(control->geometry(), row.Place);
        EXPECT_EQ(CaptionOf(control, row.Kind), row.Text);
        const QColor background =
            row.Color.isValid() ? row.Color : QApplication::palette().color(QPalette::Button);
        EXPECT_EQ(control->palette().color(QPalette::Window), background);
        EXPECT_EQ(control->palette().color(QPalette::WindowText), row.FontColor);
        EXPECT_EQ(control->font().family(), QStringLiteral("MS Sans Serif"));
        EXPECT_EQ(control->font().pixelSize(), row.PixelHeight);
        EXPECT_EQ(control->font().bold(), row.Bold);
        EXPECT_EQ(control->font().italic(), row.Italic);
        EXPECT_EQ(!control->isHidden(), row.Shown);
        if (auto* panel = qobject_cast<TPanel*>(control)) {
            EXPECT_EQ(panel->Tag(), row.Tag);
            EXPECT_EQ(panel->BevelOuter(), row.Look.Outer);
            EXPECT_EQ(panel->BevelInner(), row.Look.Inner);
            EXPECT_EQ(panel->BevelWidth(), row.Look.Width);
        }
    }
}

TEST_F(Description, WindowHasItsCaptionPlaceSizeColourAndFont)
{
    EXPECT_EQ(Form->objectName(), QStringLiteral("FrmMainWght"));
    EXPECT_EQ(Form->windowTitle(), Spaces(17) + "П О Т О Ч Н Ы Е" + Spaces(9) + "В Е С Ы");
    EXPECT_EQ(Form->pos(), QPoint(228, 77));
    EXPECT_EQ(Form->size(), QSize(470, 186));
    EXPECT_EQ(Control("WeightGroupBox")->parentWidget()->palette().color(QPalette::Window), Teal);
    EXPECT_EQ(Form->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(Form->font().pixelSize(), 11);
    EXPECT_FALSE(Form->font().bold());
}

TEST_F(Description, IconIsA16ColourBalanceOnWhite)
{
    EXPECT_TRUE(Form->windowIcon().availableSizes().contains(QSize(32, 32)));
    const QImage icon(QStringLiteral(":/window/flowscale.png"));
    ASSERT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(icon.colorCount(), 16);
    EXPECT_FALSE(icon.hasAlphaChannel());
    int black = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor pixel = icon.pixelColor(x, y);
            ASSERT_TRUE(pixel == Black || pixel == White) << x << "," << y;
            black += pixel == Black;
        }
    EXPECT_EQ(icon.pixelColor(0, 0), White);
    EXPECT_GT(black, 100);
}

TEST_F(Description, StatusBarHasTwoLoweredPanels)
{
    auto* bar = Control<TStatusBar>("StatusBar");
    ASSERT_EQ(bar->PanelCount(), 2);
    EXPECT_EQ(bar->PanelText(0), QString());
    EXPECT_EQ(bar->PanelText(1), QStringLiteral("   00:00:00"));
    EXPECT_EQ(bar->height(), 19);
    EXPECT_EQ(bar->font(), QApplication::font());
}

TEST_F(Description, PortDriverHasItsSettingsAndOpensNothing)
{
    auto* driver = Control<TCommPortDriver>("PortDriver");
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->parent(), Form.get());
    EXPECT_EQ(driver->ComPort(), TCommPortDriver::pnCOM1);
    EXPECT_EQ(driver->ComPortSpeed(), TCommPortDriver::br4800);
    EXPECT_EQ(driver->ComPortDataBits(), TCommPortDriver::db8BITS);
    EXPECT_EQ(driver->ComPortStopBits(), TCommPortDriver::sb1BITS);
    EXPECT_EQ(driver->ComPortParity(), TCommPortDriver::ptNONE);
    EXPECT_EQ(driver->ComPortHwHandshaking(), TCommPortDriver::hhNONE);
    EXPECT_EQ(driver->ComPortSwHandshaking(), TCommPortDriver::shNONE);
    EXPECT_EQ(driver->ComPortInBufSize(), 13);
    EXPECT_EQ(driver->ComPortOutBufSize(), 16);
    EXPECT_EQ(driver->ComPortPollingDelay(), 0);
    EXPECT_FALSE(driver->PortOpen());
}

TEST_F(Description, TimerCountsFromCreationEverySecond)
{
    auto* timer = Control<TTimer>("Timer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->parent(), Form.get());
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 1000);
    auto* ticker = timer->findChild<QTimer*>();
    EXPECT_TRUE(ticker->isActive());
    EXPECT_EQ(ticker->timerType(), Qt::PreciseTimer);
}

TEST_F(Description, EventsReachTheirHandlers)
{
    // OnTimer -> TimerTimer writes the clock into status panel 1.
    auto* timer = Control<TTimer>("Timer");
    emit timer->OnTimer(timer);
    EXPECT_TRUE(Control<TStatusBar>("StatusBar")->PanelText(1).startsWith("   Время :"));

    // OnClick -> WeightHeadPanelClick gives the header its pressed look.
    auto* head = Control<TPanel>("WeightHeadPanel");
    emit head->OnClick(head);
    EXPECT_EQ(head->BevelOuter(), bvLowered);
    EXPECT_EQ(head->BevelInner(), bvLowered);

    // OnReceiveData -> PortDriverReceiveData shows the values.
    auto* driver = Control<TCommPortDriver>("PortDriver");
    std::uint8_t buffer[32] = {0x41, 0x20, 0, 0,
                               0x3F, 0x80, 0, 0}; // as large as any receive buffer
    emit driver->OnReceiveData(driver, buffer, 8);
    EXPECT_TRUE(Control<TPanel>("WeightWPanel")->Caption().contains("10"));
    EXPECT_EQ(Control<TPanel>("InfPanel")->Caption(), QStringLiteral("412000003F800000"));
}

} // namespace
