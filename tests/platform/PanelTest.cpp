#include "platform/Panel.h"

#include "support/Pixels.h"
#include "support/Repaints.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QColor Face(192, 192, 192);
const QColor Light(255, 255, 255);
const QColor Shadow(128, 128, 128);

// A panel with fixed colours, so that every pixel of its bevels is known.
struct TPanelLook
{
    TPanelLook(TBevelCut outer, TBevelCut inner, int width)
    {
        QPalette colours;
        colours.setColor(QPalette::Window, Face);
        colours.setColor(QPalette::Light, Light);
        colours.setColor(QPalette::Dark, Shadow);
        Panel.setPalette(colours);
        Panel.resize(40, 30);
        Panel.SetBevelOuter(outer);
        Panel.SetBevelInner(inner);
        Panel.SetBevelWidth(width);
        Image = Panel.grab().toImage();
    }
    // The colours of the first `count` rings from the border inwards, read
    // along each edge in the middle of it.
    std::vector<QColor> Rings(int count, QPoint edgeStart, QPoint inwards) const
    {
        std::vector<QColor> rings;
        for (int i = 0; i < count; ++i)
            rings.push_back(Image.pixelColor(edgeStart + inwards * i));
        return rings;
    }
    std::vector<QColor> Top(int n) const { return Rings(n, {20, 0}, {0, 1}); }
    std::vector<QColor> Left(int n) const { return Rings(n, {0, 15}, {1, 0}); }
    std::vector<QColor> Bottom(int n) const { return Rings(n, {20, 29}, {0, -1}); }
    std::vector<QColor> Right(int n) const { return Rings(n, {39, 15}, {-1, 0}); }

    TPanel Panel;
    QImage Image;
};

struct TBevelCase
{
    const char* Look;
    TBevelCut Outer;
    TBevelCut Inner;
    int Width;
    std::vector<QColor> TopLeft;     // rings along the top and the left edge
    std::vector<QColor> BottomRight; // rings along the bottom and the right edge
};

// gtest names the case by its look, not by the bytes of the struct.
void PrintTo(const TBevelCase& c, std::ostream* out)
{
    *out << c.Look;
}

class PanelBevel : public ::testing::TestWithParam<TBevelCase>
{
};

TEST_P(PanelBevel, DrawsOuterBevelAtTheBorderAndInnerBevelInsideIt)
{
    const TBevelCase& c = GetParam();
    const TPanelLook look(c.Outer, c.Inner, c.Width);
    const int n = static_cast<int>(c.TopLeft.size());
    EXPECT_EQ(look.Top(n), c.TopLeft);
    EXPECT_EQ(look.Left(n), c.TopLeft);
    EXPECT_EQ(look.Bottom(n), c.BottomRight);
    EXPECT_EQ(look.Right(n), c.BottomRight);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, PanelBevel,
    ::testing::Values(
        TBevelCase{
            "Default", TBevelCut::bvRaised, TBevelCut::bvNone, 1, {Light, Face}, {Shadow, Face}},
        TBevelCase{"Released",
                   TBevelCut::bvRaised,
                   TBevelCut::bvRaised,
                   2,
                   {Light, Light, Light, Light, Face},
                   {Shadow, Shadow, Shadow, Shadow, Face}},
        TBevelCase{"Pressed",
                   TBevelCut::bvLowered,
                   TBevelCut::bvLowered,
                   2,
                   {Shadow, Shadow, Shadow, Shadow, Face},
                   {Light, Light, Light, Light, Face}},
        TBevelCase{"RaisedOuterLoweredInner",
                   TBevelCut::bvRaised,
                   TBevelCut::bvLowered,
                   1,
                   {Light, Shadow, Face},
                   {Shadow, Light, Face}},
        TBevelCase{"InnerOnly",
                   TBevelCut::bvNone,
                   TBevelCut::bvRaised,
                   2,
                   {Light, Light, Face},
                   {Shadow, Shadow, Face}},
        TBevelCase{"NoBevel", TBevelCut::bvNone, TBevelCut::bvNone, 2, {Face}, {Face}}),
    [](const auto& info) { return std::string(info.param.Look); });

TEST(Panel, CentresItsCaptionBothWays)
{
    TPanel panel;
    QPalette colours;
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::black);
    panel.setPalette(colours);
    QFont font;
    font.setPixelSize(16);
    panel.setFont(font);
    panel.SetBevelOuter(TBevelCut::bvNone);
    panel.resize(220, 40);
    panel.SetCaption(QStringLiteral("0.000"));

    const QRect ink = InkBox(panel.grab().toImage(), Qt::black);
    ASSERT_TRUE(ink.isValid());
    EXPECT_NEAR(ink.center().x(), panel.rect().center().x(), 1.5);
    EXPECT_NEAR(ink.center().y(), panel.rect().center().y(), 2.5);
}

TEST(Panel, ClickIsPressAndReleaseOverThePanel)
{
    TPanel panel;
    panel.resize(100, 30);
    QSignalSpy clicks(&panel, &TPanel::OnClick);

    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(50, 15));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].value<QObject*>(), &panel);

    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(50, 15));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(150, 15));
    QTest::mouseClick(&panel, Qt::RightButton, {}, QPoint(50, 15));
    EXPECT_EQ(clicks.size(), 1);
}

TEST(Panel, ShowsItsCurrentCaptionToAssistiveTechnology)
{
    TPanel panel;
    panel.setAccessibleDescription(QStringLiteral("WeightWPanel"));
    panel.SetCaption(QStringLiteral("0.000"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&panel);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("0.000"));

    panel.SetCaption(QStringLiteral("   10.000 т"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("   10.000 т"));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("WeightWPanel"));
}

// A bold 16-pixel panel with a 2-pixel bevel, `height` high and 220 wide,
// shown in a window with 10 pixels around it, its repaints and the window's
// watched.
struct TWatchedPanel
{
    TWatchedPanel(int height, const QString& caption)
    {
        Window.resize(240, height + 20);
        Panel.setGeometry(10, 10, 220, height);
        Panel.setFont(BoldPixelFont(16));
        Panel.SetBevelWidth(2);
        Panel.SetCaption(caption);
        Window.show();
        Repaints.Watch(&Window);
        Repaints.Watch(&Panel);
    }

    QWidget Window;
    TPanel Panel{&Window};
    TRepaints Repaints;
};

// A new caption repaints the pixels of the old and the new text, not the
// panel's left and right ends; what the window then holds is the panel as
// drawn afresh. The same caption again repaints nothing.
TEST(Panel, RepaintsOnlyTheTextOfANewCaption)
{
    TWatchedPanel watched(30, QStringLiteral("0.000"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&watched.Window));
    TPanel& panel = watched.Panel;
    TRepaints& repaints = watched.Repaints;
    QWidget& window = watched.Window;
    repaints.Settle();

    panel.SetCaption(QStringLiteral("0.000"));
    QApplication::processEvents();
    EXPECT_EQ(repaints.Count(&panel), 0);

    for (const char* text : {" 63.000 т", " 64.000 т", " -1234.500 т/час", "", " 1.000 т"}) {
        SCOPED_TRACE(text);
        panel.SetCaption(QString::fromUtf8(text));
        const QImage shown = Shown(panel);
        EXPECT_EQ(repaints.Count(&panel), 1);
        EXPECT_EQ(repaints.Count(&window), 0);
        const QRect painted = repaints.Region(&panel).boundingRect();
        EXPECT_GT(painted.left(), 2);
        EXPECT_LT(painted.right(), panel.width() - 3);
        EXPECT_EQ(shown, Afresh(panel)); // drawing afresh repaints it
        repaints.Settle();
    }
}

// A new caption repaints the rows of the ink that changes, not the panel's
// whole height: its bevels' top and bottom edges stay as they are.
TEST(Panel, ANewCaptionRepaintsTheRowsOfItsInkAlone)
{
    TWatchedPanel watched(50, QStringLiteral(" 63.000 т"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&watched.Window));
    TPanel& panel = watched.Panel;
    TRepaints& repaints = watched.Repaints;
    const QImage before = Afresh(panel);
    repaints.Settle();

    panel.SetCaption(QStringLiteral(" 64.000 т"));
    const QImage shown = Shown(panel);
    EXPECT_EQ(repaints.Count(&panel), 1);
    const QRect painted = repaints.Region(&panel).boundingRect();
    EXPECT_EQ(shown, Afresh(panel));
    EXPECT_GT(painted.top(), 4);
    EXPECT_LT(painted.bottom(), panel.height() - 5);
    QRect changed;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != before.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    EXPECT_TRUE(painted.contains(changed)) << "the ink that changed is repainted";
}

// A new caption that begins as the one before is drawn as a new panel draws
// it, also where the panel repaints only part of it: one that
// changes back, grows or shrinks; one after a change of font, whose glyphs
// the old font's line must not lend; one after a change of colours.
TEST(Panel, DrawsACaptionLikeTheOneBeforeAsAfresh)
{
    QWidget window;
    window.resize(240, 50);
    TPanel panel(&window);
    panel.setGeometry(10, 10, 220, 30);
    panel.setFont(BoldPixelFont(16));
    panel.SetCaption(QStringLiteral(" 1234.567 т"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPalette colours;
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::darkBlue);
    const std::function<void()> changes[] = {
        [&] { panel.SetCaption(QStringLiteral(" 1234.568 т")); },
        [&] { panel.SetCaption(QStringLiteral(" 1234.567 т")); },
        [&] { panel.SetCaption(QStringLiteral(" 1234.56")); },
        [&] { panel.SetCaption(QStringLiteral(" 1234.567 т/час")); },
        [&] { panel.setFont(BoldPixelFont(12)); },
        [&] { panel.SetCaption(QStringLiteral(" 1234.568 т/час")); },
        [&] { panel.setFont(BoldPixelFont(16)); },
        [&] { panel.SetCaption(QStringLiteral(" 1234.567 т/час")); },
        [&] { panel.setPalette(colours); },
        [&] { panel.SetCaption(QStringLiteral(" 1234.568 т")); },
    };
    ExpectEachChangeDrawnAsAfresh(panel, changes);
}

// A caption wider than the panel is drawn whole, centred, in a smaller size
// of the panel's font; given room again, it takes the font's own size. A new
// caption of either kind repaints what is needed and no more.
TEST(Panel, DrawsACaptionTooWideForItWholeInASmallerSize)
{
    QWidget window;
    window.resize(640, 50);
    TPanel panel(&window);
    panel.setGeometry(10, 10, 220, 30);
    QPalette colours;
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::black);
    panel.setPalette(colours);
    panel.setFont(BoldPixelFont(16));
    panel.SetBevelOuter(TBevelCut::bvNone);
    panel.SetCaption(QStringLiteral(" 10.000 т"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect fitting = InkBox(Shown(panel), Qt::black);

    const QString wide = QStringLiteral(" -3.4028234663852886E38 т/час");
    ASSERT_GT(QFontMetrics(panel.font()).horizontalAdvance(wide), panel.width());
    panel.SetCaption(wide);
    const QImage shown = Shown(panel);
    EXPECT_EQ(shown, Afresh(panel));
    const QRect ink = InkBox(shown, Qt::black);
    ASSERT_TRUE(ink.isValid());
    EXPECT_GT(ink.left(), 0) << "cut on the left";
    EXPECT_LT(ink.right(), panel.width() - 1) << "cut on the right";
    EXPECT_NEAR(ink.center().x(), panel.rect().center().x(), 2.5);
    EXPECT_LT(ink.height(), fitting.height()) << "not drawn smaller";

    panel.resize(600, 30);
    EXPECT_EQ(InkBox(Shown(panel), Qt::black).height(), fitting.height());
    panel.resize(220, 30);
    panel.SetCaption(QStringLiteral(" 10.000 т"));
    EXPECT_EQ(Shown(panel), Afresh(panel));
    EXPECT_EQ(InkBox(Shown(panel), Qt::black), fitting);
}

} // namespace
