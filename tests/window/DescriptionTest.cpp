// What the window's description yields: the window as the operator sees it
// and the handlers connected to their events. The description itself is not
// restated here; what the window shows is (see WindowFixture::ShownAtStart).
#include "WindowFixture.h"
#include "platform/GroupBox.h"
#include "platform/Label.h"
#include "platform/Panel.h"
#include "platform/StatusBar.h"
#include "platform/Timer.h"
#include "serial/CommDrv.h"
#include "support/EnvironmentVariable.h"
#include "support/PtyPair.h"
#include "window/WindowPicture.h"

#include <QDir>
#include <QFontDatabase>
#include <QMetaMethod>
#include <QTimer>
#include <array>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <termios.h>

namespace {

using enum TBevelCut;

const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);

// A pixel of the window may differ from the picture in the docs by this much
// in each colour channel: antialiasing by another rasteriser. A control
// moved, or another colour, font or text, differs by far more.
constexpr int PictureTolerance = 8;

// The fonts the picture is drawn with, and the only ones the tests see
// (window/fonts.conf).
constexpr const char* PictureFamily = "DejaVu Sans";
constexpr std::array<const char*, 3> PictureFaces{"Book", "Bold", "Bold Oblique"};
constexpr const char* PictureFonts =
    "DejaVu Sans Book, Bold and Bold Oblique "
    "(fonts-dejavu-core and fonts-dejavu-extra), and no other font";

bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= PictureTolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= PictureTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= PictureTolerance;
}

// The text a control, or a status bar's panel, shows.
QString TextOf(QWidget* control, const QString& name)
{
    if (auto* bar = qobject_cast<TStatusBar*>(control))
        return bar->PanelText(name.section(QStringLiteral(".Panel"), 1).toInt());
    if (auto* panel = qobject_cast<TPanel*>(control))
        return panel->Caption();
    if (auto* label = qobject_cast<TLabel*>(control))
        return label->Caption();
    if (auto* box = qobject_cast<TGroupBox*>(control))
        return box->Caption();
    return {};
}

class Description : public WindowFixture
{
};

TEST_F(Description, WindowLooksAsItsPictureInTheDocs)
{
    const QStringList styles = QFontDatabase::styles(PictureFamily);
    for (const char* face : PictureFaces)
        ASSERT_TRUE(styles.contains(face)) << "the picture is drawn with " << PictureFonts << "; "
                                           << PictureFamily << " " << face << " is missing";
    QStringList families = QFontDatabase::families();
    for (const char* generic : {"Monospace", "Sans Serif", "Serif"}) // Qt's own names
        families.removeOne(generic);
    ASSERT_EQ(families, QStringList{PictureFamily}) << "the picture is drawn with " << PictureFonts;
    const QImage picture(QStringLiteral(FLOWSCALE_WINDOW_PICTURE));
    ASSERT_FALSE(picture.isNull()) << FLOWSCALE_WINDOW_PICTURE;
    const QImage window = WindowPicture();
    ASSERT_EQ(window.size(), picture.size());
    int differing = 0;
    QPoint first;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!Near(window.pixel(x, y), picture.pixel(x, y)) && differing++ == 0)
                first = {x, y};
    if (differing == 0)
        return;
    const QString drawn = QDir::temp().filePath(QStringLiteral("flowscale-window-as-drawn.png"));
    window.save(drawn);
    ADD_FAILURE() << differing << " pixels differ from " << FLOWSCALE_WINDOW_PICTURE
                  << ", the first at " << first.x() << "," << first.y()
                  << "; the picture is drawn with " << PictureFonts
                  << "; the window as drawn now is " << drawn.toStdString();
}

TEST_F(Description, OpensAtItsPlaceWithItsTitle)
{
    EXPECT_EQ(Form->windowTitle(), QString(17, ' ') + QStringLiteral("П О Т О Ч Н Ы Е") +
                                       QString(9, ' ') + QStringLiteral("В Е С Ы"));
    EXPECT_EQ(Form->pos(), QPoint(228, 77));
}

TEST_F(Description, ShowsTheseTextsAndNoOtherControl)
{
    ShowAt(FrmMainWghtDesc().Form.ClientSize);
    for (const TShownText& shown : ShownAtStart())
        EXPECT_EQ(TextOf(Control(shown.Control.section('.', 0, 0)), shown.Control), shown.Text)
            << shown.Control.toStdString();
    EXPECT_EQ(Control<TStatusBar>("StatusBar")->PanelCount(), 2);
    for (const QString& name : ControlNames())
        EXPECT_EQ(Control(name)->isVisible(), ShownAtStart(name)) << name.toStdString();
}

// Nothing that is shown is cut off: each visible control lies within its
// parent, and above the status bar within the designed client area.
TEST_F(Description, VisibleControlsLieWithinTheClientArea)
{
    const QSize client = FrmMainWghtDesc().Form.ClientSize;
    ShowAt(client);
    auto* bar = Control("StatusBar");
    const QRect above(0, 0, client.width(), bar->mapTo(Form.get(), QPoint(0, 0)).y());
    for (const QString& name : ControlNames()) {
        QWidget* control = Control(name);
        if (!control->isVisible() || control == bar)
            continue;
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()));
        EXPECT_TRUE(
            above.contains(QRect(control->mapTo(Form.get(), QPoint(0, 0)), control->size())));
    }
}

// Each public slot of the window is a handler, and each is connected to its
// event of the window, a control or a component. (Disconnecting proves the
// connection: it fails where there is none.)
TEST_F(Description, EveryHandlerIsConnectedToItsEvent)
{
    std::set<QString> handlers;
    const QMetaObject& window = TFrmMainWght::staticMetaObject;
    for (int i = window.methodOffset(); i < window.methodCount(); ++i) {
        const QMetaMethod method = window.method(i);
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Public)
            handlers.insert(QString::fromLatin1(method.name()));
    }
    std::set<QString> connected;
    const auto check = [&](const char* handler, bool disconnected) {
        if (disconnected)
            connected.insert(QString::fromLatin1(handler));
        else
            ADD_FAILURE() << handler << " is not connected to its event";
    };
    TFrmMainWght* form = Form.get();
    check("FormCreate",
          QObject::disconnect(form, &TForm::OnCreate, form, &TFrmMainWght::FormCreate));
    check("FormClose", QObject::disconnect(form, &TForm::OnClose, form, &TFrmMainWght::FormClose));
    check("WeightHeadPanelClick",
          QObject::disconnect(Control<TPanel>("WeightHeadPanel"), &TPanel::OnClick, form,
                              &TFrmMainWght::WeightHeadPanelClick));
    check("PortDriverReceiveData", QObject::disconnect(Control<TCommPortDriver>("PortDriver"),
                                                       &TCommPortDriver::OnReceiveData, form,
                                                       &TFrmMainWght::PortDriverReceiveData));
    check("TimerTimer", QObject::disconnect(Control<TTimer>("Timer"), &TTimer::OnTimer, form,
                                            &TFrmMainWght::TimerTimer));
    EXPECT_EQ(connected, handlers);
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

// The line as the port driver leaves it once open: 4800 baud, 8N1, no flow
// control. Creating the window opens nothing.
TEST_F(Description, PortDriverOpensTheScalesLineAndNothingBefore)
{
    auto* driver = Control<TCommPortDriver>("PortDriver");
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->PortOpen());
    TPtyPair line;
    TEnvironmentVariable com1("FLOWSCALE_COM1", line.SlavePath());
    ASSERT_TRUE(driver->OpenPort());
    termios tio{};
    ASSERT_EQ(tcgetattr(line.Master(), &tio), 0); // the master reports the slave's settings
    EXPECT_EQ(cfgetospeed(&tio), B4800);
    EXPECT_EQ(cfgetispeed(&tio), B4800);
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(Description, TimerCountsFromCreationEverySecond)
{
    // A window of its own: the fixture's has its timer stopped.
    const TFrmMainWght form(FrmMainWghtDesc());
    auto* timer = &form.Control<TTimer>(QStringLiteral("Timer"));
    EXPECT_EQ(timer->parent(), &form);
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

// A control that the logic works with, missing from the description or made
// another kind of control there, stops the window as it is made, named.
TEST(DescriptionControls, MissingOrChangedControlOfTheLogicStopsTheWindowByName)
{
    struct TChange
    {
        const char* Name;
        TControlKind Kind;
        const char* Reported;
    };
    const TChange changes[] = {
        {"AvarTrmnlLabel", TControlKind::Panel, "no TLabel named AvarTrmnlLabel"},
        {"WeightWPanel", TControlKind::Label, "no TPanel named WeightWPanel"},
        {"WeightHeadPanel", TControlKind::Label, "no TPanel named WeightHeadPanel"},
        {"WeightOPanel", TControlKind::Label, "no TPanel named WeightOPanel"},
        {"InfPanel", TControlKind::Label, "no TPanel named InfPanel"},
        {"StatusBar", TControlKind::Panel, "no TStatusBar named StatusBar"},
    };
    const auto reported = [](const TFrmMainWght::TDesc& desc) -> std::string {
        try {
            TFrmMainWght window(desc);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "nothing";
    };
    // The window's description with the named control changed.
    const auto changed = [](const char* name, const std::function<void(TControlDesc&)>& change) {
        TFrmMainWght::TDesc desc = FrmMainWghtDesc();
        for (TControlDesc& control : desc.Form.Controls)
            if (control.Name == QLatin1String(name))
                change(control);
        return desc;
    };
    for (const TChange& c : changes) {
        SCOPED_TRACE(c.Name);
        const std::string expected = std::string("resource of FrmMainWght: ") + c.Reported;
        EXPECT_EQ(reported(changed(c.Name, [](TControlDesc& control) { control.Name += 'X'; })),
                  expected);
        EXPECT_EQ(reported(changed(c.Name, [&](TControlDesc& control) { control.Kind = c.Kind; })),
                  expected);
    }
}

} // namespace
