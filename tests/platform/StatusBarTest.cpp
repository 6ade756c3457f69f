/*
 * Tests TStatusBar, a bar of panels that each show one line of text: its layout, where its size
 * grip sits, how panel texts are held and exposed to accessibility, and how little a text change
 * repaints. The fixture gives it a 350 pixel panel and a 130 pixel clock panel in a 470 by 19 bar.
 * The repaint tests count paint events per widget through TRepaints and compare what the screen
 * shows (Shown) with a drawing from scratch (Afresh), so a partial repaint must leave the same
 * pixels a full paint would.
 */
#include "platform/StatusBar.h"

#include "support/Repaints.h"

#include <QAccessible>
#include <QApplication>
#include <QSizeGrip>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// The panels name only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

class StatusBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The object name is the prefix of each panel's accessible description, as
        // StatusBar.Panel0 shows.
        Bar.setObjectName(QStringLiteral("StatusBar"));
        // Only the first width is kept: the last panel takes whatever remains, which at a bar
        // width of 400 is 50 pixels, less than its 130.
        Bar.SetPanels({{.Width = 350, .Text = ""}, {.Width = 130, .Text = "   00:00:00"}});
        Bar.resize(470, 19);
    }

    QAccessibleInterface* PanelObject(int index)
    {
        // Child i of the bar's accessible interface is panel i; the accessibility test asserts at
        // least two children before using this.
        return QAccessible::queryAccessibleInterface(&Bar)->child(index);
    }

    TStatusBar Bar;
};

TEST_F(StatusBar, FirstPanelKeepsItsWidthAndTheLastTakesTheRest)
{
    // The bar is widened, then narrowed below 480; in each case the first panel stays at 0 to 349
    // and only the last panel grows or shrinks.
    for (int width : {470, 800, 400}) {
        Bar.resize(width, 19);
        SCOPED_TRACE(width);
        EXPECT_EQ(Bar.PanelRect(0).left(), 0);
        EXPECT_EQ(Bar.PanelRect(0).width(), 350);
        EXPECT_EQ(Bar.PanelRect(1).left(), 350);
        EXPECT_EQ(Bar.PanelRect(1).right(), width - 1);
    }
}

TEST_F(StatusBar, HasTheSizeGripAtTheRightEndOfTheLastPanel)
{
    Bar.resize(600, 19);
    Bar.show();
    QApplication::processEvents();
    auto* grip = Bar.findChild<QSizeGrip*>();
    ASSERT_NE(grip, nullptr);
    // 599 and 18 are the last column and row of a 600 by 19 bar, so the grip sits in the very
    // corner.
    EXPECT_EQ(grip->geometry().right(), 599);
    EXPECT_EQ(grip->geometry().bottom(), 18);
    EXPECT_TRUE(Bar.PanelRect(1).contains(grip->geometry().center()));
}

TEST_F(StatusBar, HoldsTheTextsOfItsPanels)
{
    EXPECT_EQ(Bar.PanelCount(), 2);
    EXPECT_EQ(Bar.PanelText(0), QString());
    EXPECT_EQ(Bar.PanelText(1), QStringLiteral("   00:00:00"));
    Bar.SetPanelText(0, QStringLiteral("   ComPort = 1   NumCount = 1"));
    EXPECT_EQ(Bar.PanelText(0), QStringLiteral("   ComPort = 1   NumCount = 1"));
}

TEST_F(StatusBar, EachPanelIsAnAccessibleObjectOfItsOwn)
{
    ASSERT_EQ(QAccessible::queryAccessibleInterface(&Bar)->childCount() >= 2, true);
    EXPECT_EQ(PanelObject(0)->text(QAccessible::Description), QStringLiteral("StatusBar.Panel0"));
    EXPECT_EQ(PanelObject(1)->text(QAccessible::Description), QStringLiteral("StatusBar.Panel1"));
    EXPECT_EQ(PanelObject(1)->text(QAccessible::Name), QStringLiteral("   00:00:00"));
    // A text outside ASCII must reach the accessible name unchanged.
    Bar.SetPanelText(1, QStringLiteral("   Время :12:00:00"));
    EXPECT_EQ(PanelObject(1)->text(QAccessible::Name), QStringLiteral("   Время :12:00:00"));
}

// A new clock text repaints the pixels of the old and the new text in its own
// panel, and neither the bar nor the other panel; the same text repaints nothing.
TEST_F(StatusBar, ANewTextRepaintsOnlyItsPanelsText)
{
    Bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Bar));
    // The panels are child widgets, each found at a point four pixels inside its rectangle, so the
    // counts tell the clock panel's repaints apart from the first panel's and the bar's.
    QWidget* clock = Bar.childAt(Bar.PanelRect(1).topLeft() + QPoint(4, 4));
    QWidget* status = Bar.childAt(Bar.PanelRect(0).topLeft() + QPoint(4, 4));
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(status, nullptr);
    TRepaints repaints;
    for (QWidget* widget : {static_cast<QWidget*>(&Bar), clock, status})
        repaints.Watch(widget);
    // Settle starts the counts afresh, so later counts come only from the changes made after it.
    repaints.Settle();

    // Setting the text the clock panel already shows must repaint nothing.
    Bar.SetPanelText(1, QStringLiteral("   00:00:00"));
    QApplication::processEvents();
    EXPECT_EQ(repaints.Count(clock), 0);

    for (const char* text : {"   Время :08:00:04", "   Время :08:00:05", "   Время :23:59:59"}) {
        SCOPED_TRACE(text);
        Bar.SetPanelText(1, QString::fromUtf8(text));
        const QImage shown = Shown(Bar);
        EXPECT_EQ(repaints.Count(clock), 1);
        EXPECT_EQ(repaints.Count(status), 0);
        EXPECT_EQ(repaints.Count(&Bar), 0);
        // The repainted region in the clock widget starts right of its left edge, so only the
        // text's pixels are redrawn, not the whole panel.
        EXPECT_GT(repaints.Region(clock).boundingRect().left(), 0);
        EXPECT_EQ(shown, Afresh(Bar)); // drawing afresh repaints it
        repaints.Settle();
    }
    // A change in the first panel must not touch the clock, and clearing it afterwards must still
    // match a fresh drawing.
    Bar.SetPanelText(0, QStringLiteral("   ComPort = 1   NumCount = 4"));
    const QImage shown = Shown(Bar);
    EXPECT_EQ(repaints.Count(clock), 0);
    EXPECT_EQ(shown, Afresh(Bar));
    Bar.SetPanelText(0, QString());
    EXPECT_EQ(Shown(Bar), Afresh(Bar));
}

// The counts as the ports step after a hang-up, whose "Po" the system font
// kerns, each laid out after the one before, are drawn as a new bar draws
// them, also where a panel repaints only part of itself; so is a count that
// comes back after a change of font, of colours or of size.
TEST_F(StatusBar, DrawsCountsThatComeBackAsAfresh)
{
    Bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Bar));
    const auto count = [](int port, int misses) {
        return QStringLiteral("   ComPort = %1   NumCount = %2").arg(port).arg(misses);
    };
    QFont larger = QApplication::font();
    larger.setPixelSize(14);
    QPalette colours;
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::darkBlue);
    // Sixteen texts, ports 1 to 4 each with counts 1 to 4, each set after the one before, followed
    // by the come-back steps in which earlier texts return after a font, palette or size change.
    std::vector<std::function<void()>> changes;
    for (int port = 1; port <= 4; ++port)
        for (int misses = 1; misses <= 4; ++misses)
            changes.emplace_back([&, port, misses] { Bar.SetPanelText(0, count(port, misses)); });
    const std::function<void()> comeBack[] = {
        [&] { Bar.SetPanelText(0, count(1, 1)); }, [&] { Bar.setFont(larger); },
        [&] { Bar.SetPanelText(0, count(1, 2)); }, [&] { Bar.setFont(QApplication::font()); },
        [&] { Bar.SetPanelText(0, count(1, 1)); }, [&] { Bar.setPalette(colours); },
        [&] { Bar.SetPanelText(0, count(2, 1)); }, [&] { Bar.resize(300, 19); },
        [&] { Bar.SetPanelText(0, count(1, 1)); }, [&] { Bar.SetPanelText(0, QString()); },
        [&] { Bar.SetPanelText(0, count(4, 4)); },
    };
    changes.insert(changes.end(), std::begin(comeBack), std::end(comeBack));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        // Each step is compared with a new bar given the same texts, size, font and palette, so
        // any layout that Bar kept from an earlier text or font shows as a pixel difference.
        TStatusBar fresh;
        fresh.SetPanels(
            {{.Width = 350, .Text = Bar.PanelText(0)}, {.Width = 130, .Text = Bar.PanelText(1)}});
        fresh.resize(Bar.size());
        fresh.setFont(Bar.font());
        fresh.setPalette(Bar.palette());
        EXPECT_EQ(Shown(Bar), Afresh(fresh));
    }
}

TEST_F(StatusBar, UsesTheSystemFontRatherThanItsParents)
{
    QWidget form;
    QFont large;
    large.setPixelSize(40);
    // A 40 pixel font on the parent must not reach the bar, which keeps the application font.
    form.setFont(large);
    Bar.setParent(&form);
    EXPECT_EQ(Bar.font(), QApplication::font());
    // Detaches Bar before form is destroyed; form would otherwise delete the fixture member as its
    // child.
    Bar.setParent(nullptr);
}

} // namespace
