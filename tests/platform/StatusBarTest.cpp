#include "platform/StatusBar.h"

#include <QAccessible>
#include <QApplication>
#include <QSizeGrip>
#include <gtest/gtest.h>

// The panels name only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

class StatusBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Bar.setObjectName(QStringLiteral("StatusBar"));
        Bar.SetPanels({{.Width = 350, .Text = ""}, {.Width = 130, .Text = "   00:00:00"}});
        Bar.resize(470, 19);
    }

    QAccessibleInterface* PanelObject(int index)
    {
        return QAccessible::queryAccessibleInterface(&Bar)->child(index);
    }

    TStatusBar Bar;
};

TEST_F(StatusBar, FirstPanelKeepsItsWidthAndTheLastTakesTheRest)
{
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
    Bar.SetPanelText(1, QStringLiteral("   Время :12:00:00"));
    EXPECT_EQ(PanelObject(1)->text(QAccessible::Name), QStringLiteral("   Время :12:00:00"));
}

TEST_F(StatusBar, UsesTheSystemFontRatherThanItsParents)
{
    QWidget form;
    QFont large;
    large.setPixelSize(40);
    form.setFont(large);
    Bar.setParent(&form);
    EXPECT_EQ(Bar.font(), QApplication::font());
    Bar.setParent(nullptr);
}

} // namespace
