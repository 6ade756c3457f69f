/*
 * Checks the main window that WindowFixture builds: where the status bar and controls sit as the
 * client size changes, when scroll bars appear, how the header's bevel flips on a click, and what
 * the accessibility layer reports. Layout adds readers for the window's scroll area, and
 * Accessibility adds lookups of accessible objects, including status-bar panels found by their
 * descriptions. Each test sizes the window through ShowAt before it reads anything, because the
 * layout is settled only once events have been processed.
 */
#include "WindowFixture.h"
#include "platform/Label.h"
#include "platform/Panel.h"
#include "platform/StatusBar.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

namespace {

class StartState : public WindowFixture
{
};

class Layout : public WindowFixture
{
protected:
    // The window's first QScrollArea child; the bar checks below read it only after ShowAt has let
    // it lay itself out.
    QScrollArea* Scroller() const { return Form->findChild<QScrollArea*>(); }
    bool Horizontal() const { return Scroller()->horizontalScrollBar()->isVisible(); }
    bool Vertical() const { return Scroller()->verticalScrollBar()->isVisible(); }
};

TEST_F(Layout, StatusBarRunsAlongTheBottomAndItsClockPanelTakesTheRest)
{
    auto* bar = Control<TStatusBar>("StatusBar");
    // Wider, designed and narrower sizes: at 800 wide panel 1 should be 800 - 350 = 450, so only
    // panel 1 stretches.
    for (QSize size : {QSize(470, 186), QSize(800, 400), QSize(420, 150)}) {
        ShowAt(size);
        SCOPED_TRACE(size.width());
        EXPECT_EQ(QRect(bar->mapTo(Form.get(), QPoint(0, 0)), bar->size()),
                  QRect(0, size.height() - 19, size.width(), 19));
        EXPECT_EQ(bar->PanelRect(0).width(), 350);
        EXPECT_EQ(bar->PanelRect(1).width(), size.width() - 350);
    }
    ShowAt({470, 186});
    // 470 - 350 = 120 at the designed width.
    EXPECT_EQ(bar->PanelRect(1).width(), 120) << "at the designed size";
}

TEST_F(Layout, OuterSizeStaysWhateverTheFrame)
{
    Form->show();
    QApplication::processEvents();
    // A null frame means the window system reports no decorations, so only the client size can be
    // compared.
    const QMargins frame = Form->windowHandle()->frameMargins();
    if (frame.isNull())
        EXPECT_EQ(Form->size(), QSize(470, 186)) << "no frame known: the designed client area";
    else
        EXPECT_EQ(Form->frameGeometry().size(), QSize(478, 213));
}

TEST_F(Layout, ControlsKeepTheirPlacesWhenTheWindowGrows)
{
    ShowAt({800, 400});
    // At 800x400 these controls keep their designed offsets, so growing the window neither moves
    // nor stretches them.
    EXPECT_EQ(Control("WeightGroupBox")->mapTo(Form.get(), QPoint(0, 0)), QPoint(10, 50));
    EXPECT_EQ(Control("HeadPanel")->mapTo(Form.get(), QPoint(0, 0)), QPoint(70, 10));
}

struct TScrollCase
{
    QSize Client;
    bool Horizontal;
    bool Vertical;
};

// A case is named by its client size, with the scroll bars it expects.
std::string CaseName(const TScrollCase& c)
{
    // For example, {459x186, true, false} gives "459x186_Horizontal"; gtest uses the name as the
    // case's suffix, so it may hold only letters, digits and underscores.
    return std::to_string(c.Client.width()) + "x" + std::to_string(c.Client.height()) +
           (c.Horizontal ? "_Horizontal" : "") + (c.Vertical ? "_Vertical" : "");
}

// Lets gtest print a failing parameter by the same name rather than as raw bytes.
void PrintTo(const TScrollCase& c, std::ostream* out)
{
    *out << CaseName(c);
}

class ScrollBars : public Layout, public ::testing::WithParamInterface<TScrollCase>
{
};

// The visible controls reach 460 to the right and 150 down, the status bar
// adds 19; the hidden group boxes, reaching 677, do not count. (A scroll bar
// takes room from the other direction, hence 500 wide with the vertical one.)
TEST_P(ScrollBars, AppearOnlyWhereTheVisibleControlsNoLongerFit)
{
    const TScrollCase& c = GetParam();
    ShowAt(c.Client);
    EXPECT_EQ(Horizontal(), c.Horizontal);
    EXPECT_EQ(Vertical(), c.Vertical);
}

// 460x169 fits exactly (460 wide, 150 + 19 high); 459x186 is one pixel too narrow; 500x168 is one
// pixel too low; 300x100 is short both ways.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ScrollBars,
    ::testing::Values(TScrollCase{{470, 186}, false, false}, TScrollCase{{460, 169}, false, false},
                      TScrollCase{{459, 186}, true, false}, TScrollCase{{500, 168}, false, true},
                      TScrollCase{{300, 100}, true, true}, TScrollCase{{900, 600}, false, false}),
    [](const auto& info) { return CaseName(info.param); });

TEST_F(Layout, ScrollRangeFollowsWhatIsShown)
{
    ShowAt({470, 186});
    // Showing a hidden group box widens the content, so each bar's maximum becomes the content's
    // extent minus the viewport.
    Control("WghtParamGroupBox")->show(); // reaches 677 to the right and 215 down
    QApplication::processEvents();
    EXPECT_TRUE(Horizontal());
    EXPECT_TRUE(Vertical());
    EXPECT_EQ(Scroller()->horizontalScrollBar()->maximum(), 677 - Scroller()->viewport()->width());
    EXPECT_EQ(Scroller()->verticalScrollBar()->maximum(), 215 - Scroller()->viewport()->height());
    // Hiding the box again shrinks the range, so the range counts only the visible children.
    Control("WghtParamGroupBox")->hide();
    QApplication::processEvents();
    EXPECT_FALSE(Horizontal());
}

// The header's bevels as drawn: two rings of light over shadow when
// released, the reverse when pressed (a click, through WeightHeadPanelClick).
TEST_F(StartState, HeaderIsDrawnReleasedThenPressedByAClick)
{
    ShowAt({470, 186});
    auto* head = Control<TPanel>("WeightHeadPanel");
    const QRgb light = head->palette().color(QPalette::Light).rgb();
    const QRgb shadow = head->palette().color(QPalette::Dark).rgb();
    // The face colour expected below the rings in both states.
    const QRgb silver = qRgb(192, 192, 192);
    // Down the middle: the outer rings, the inner rings, then the face.
    const auto rings = [head] {
        const QImage image = head->grab().toImage();
        const int bottom = image.height() - 1;
        return std::vector<QRgb>{image.pixel(100, 0), image.pixel(100, 3), image.pixel(100, bottom),
                                 image.pixel(100, bottom - 3), image.pixel(100, 4)};
    };
    EXPECT_EQ(rings(), (std::vector<QRgb>{light, light, shadow, shadow, silver}));
    // A point inside the panel, so the click reaches WeightHeadPanelClick.
    QTest::mouseClick(head, Qt::LeftButton, {}, QPoint(100, 15));
    EXPECT_EQ(rings(), (std::vector<QRgb>{shadow, shadow, light, light, silver}));
}

class Accessibility : public WindowFixture
{
protected:
    static QAccessibleInterface* Object(QObject* object)
    {
        // Qt returns null when no interface exists for the object; callers that go on to use the
        // result assert it first.
        return QAccessible::queryAccessibleInterface(object);
    }
    // The accessible child of the status bar with this description.
    QAccessibleInterface* StatusPanel(const QString& description) const
    {
        QAccessibleInterface* bar = Object(&Form->Control<TStatusBar>("StatusBar"));
        // Matching on the description rather than the child index keeps the lookup independent of
        // the order of the children; returns null when nothing matches.
        for (int i = 0; i < bar->childCount(); ++i)
            if (bar->child(i)->text(QAccessible::Description) == description)
                return bar->child(i);
        return nullptr;
    }
};

TEST_F(Accessibility, EveryControlShowsItsTextAndIsDescribedByItsName)
{
    ShowAt({470, 186});
    // Includes AvarTrmnlLabel, InfPanel and WghtParamMinPanel, which are not shown at start, so
    // hidden controls must still expose their texts.
    const std::pair<const char*, QString> texts[] = {
        {"WeightGroupBox", "Весы"}, {"AvarTrmnlLabel", "АВАРИЯ"},
        {"WeightWPanel", "0.000"},  {"HeadPanel", "Поточные  В е с ы"},
        {"InfPanel", "00000000"},   {"WghtParamMinPanel", "0"},
    };
    for (const auto& [name, text] : texts) {
        QAccessibleInterface* object = Object(Control(name));
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->text(QAccessible::Name), text) << name;
        // The description is the control's own name.
        EXPECT_EQ(object->text(QAccessible::Description), QString::fromLatin1(name));
    }
}

TEST_F(Accessibility, TextsFollowTheWindowAsItChanges)
{
    ShowAt({470, 186});
    // No processEvents between setting and reading: the accessible name reflects the caption at
    // once.
    Control<TPanel>("WeightWPanel")->SetCaption(QStringLiteral("   10.000 т"));
    Control<TLabel>("AvarTrmnlLabel")->SetCaption(QStringLiteral("ОШИБКА при ПРИЕМЕ"));
    EXPECT_EQ(Object(Control("WeightWPanel"))->text(QAccessible::Name),
              QStringLiteral("   10.000 т"));
    EXPECT_EQ(Object(Control("AvarTrmnlLabel"))->text(QAccessible::Name),
              QStringLiteral("ОШИБКА при ПРИЕМЕ"));
}

TEST_F(Accessibility, StatusPanelsAreObjectsOfTheirOwn)
{
    ShowAt({470, 186});
    QAccessibleInterface* panel0 = StatusPanel("StatusBar.Panel0");
    QAccessibleInterface* panel1 = StatusPanel("StatusBar.Panel1");
    ASSERT_NE(panel0, nullptr);
    ASSERT_NE(panel1, nullptr);
    // Panel 0 starts empty; after SetPanelText the same interface, fetched earlier, reports the
    // new text.
    EXPECT_EQ(panel0->text(QAccessible::Name), QString());
    EXPECT_EQ(panel1->text(QAccessible::Name), QStringLiteral("   00:00:00"));
    Control<TStatusBar>("StatusBar")
        ->SetPanelText(0, QStringLiteral("   ComPort = 1   NumCount = 1"));
    EXPECT_EQ(panel0->text(QAccessible::Name), QStringLiteral("   ComPort = 1   NumCount = 1"));
    // Changing panel 0's text leaves panel 1 visible.
    EXPECT_FALSE(panel1->state().invisible);
}

// A screen reader finds what the window shows, and nothing else.
TEST_F(Accessibility, ReadsTheShownTextsAndOnlyThose)
{
    ShowAt({470, 186});
    // A control counts as shown when ShownAtStart names it or a dotted part of it, so "StatusBar"
    // counts through "StatusBar.Panel0".
    for (const QString& name : ControlNames())
        EXPECT_EQ(!Object(Control(name))->state().invisible, ShownAtStart(name))
            << name.toStdString();
    for (const TShownText& shown : ShownAtStart()) {
        // Entries that start with "StatusBar." are panels rather than controls, so they are looked
        // up through StatusPanel.
        QAccessibleInterface* object = shown.Control.startsWith("StatusBar.")
                                           ? StatusPanel(shown.Control)
                                           : Object(Control(shown.Control));
        ASSERT_NE(object, nullptr) << shown.Control.toStdString();
        EXPECT_EQ(object->text(QAccessible::Name), shown.Text) << shown.Control.toStdString();
        EXPECT_EQ(object->text(QAccessible::Description), shown.Control);
    }
}

} // namespace
