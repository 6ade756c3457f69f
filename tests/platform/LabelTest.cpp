#include "platform/Label.h"

#include "platform/GroupBox.h"
#include "support/Pixels.h"

#include <QAccessible>
#include <QImage>
#include <gtest/gtest.h>

namespace {

TEST(Label, PaintsItsBackgroundAndCentresItsCaption)
{
    QWidget parent; // teal behind the label, which must not show through
    QPalette teal;
    teal.setColor(QPalette::Window, QColor(0, 128, 128));
    parent.setPalette(teal);
    TLabel label(&parent);
    QPalette colours;
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::red);
    label.setPalette(colours);
    QFont font;
    font.setPixelSize(16);
    label.setFont(font);
    label.setGeometry(0, 0, 440, 30);
    label.SetCaption(QStringLiteral("АВАРИЯ"));

    const QImage image = label.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(439, 29), QColor(Qt::white));
    const QRect ink = InkBox(image, Qt::red);
    ASSERT_TRUE(ink.isValid());
    EXPECT_NEAR(ink.center().x(), 220, 1.5);
    EXPECT_NEAR(ink.center().y(), 15, 2.5);
}

TEST(Label, AccessibleNameFollowsTheCaption)
{
    TLabel label;
    label.SetCaption(QStringLiteral("АВАРИЯ"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&label);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("АВАРИЯ"));
    label.SetCaption(QStringLiteral("Нет СВЯЗИ с ЭВМ !!"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Нет СВЯЗИ с ЭВМ !!"));
}

TEST(GroupBox, DrawsItsCaptionInTheTopBorder)
{
    TGroupBox box;
    QPalette colours;
    colours.setColor(QPalette::Window, QColor(0, 128, 128));
    colours.setColor(QPalette::WindowText, Qt::blue);
    box.setPalette(colours);
    QFont font;
    font.setPixelSize(16);
    box.setFont(font);
    box.resize(450, 100);
    box.SetCaption(QStringLiteral("Весы"));

    const QImage image = box.grab().toImage();
    const QRect ink = InkBox(image, Qt::blue);
    ASSERT_TRUE(ink.isValid());
    EXPECT_LT(ink.left(), 20);
    EXPECT_LT(ink.bottom(), 25);
    // The frame runs through the caption's middle and down both sides.
    const int frameTop = QFontMetrics(font).height() / 2;
    EXPECT_NE(image.pixelColor(200, frameTop), QColor(0, 128, 128));
    EXPECT_NE(image.pixelColor(0, 60), QColor(0, 128, 128));
    EXPECT_EQ(image.pixelColor(200, 60), QColor(0, 128, 128));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Name),
              QStringLiteral("Весы"));
}

} // namespace
