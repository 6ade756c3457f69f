/*
 * Checks how TLabel and TGroupBox paint and what they tell assistive technology. A label is
 * expected to fill its whole rectangle with its own Window colour, centre its caption and take its
 * accessible name from the current caption. A new caption should repaint only the text's span,
 * without the parent repainting, and every caption should look exactly as a fresh drawing does,
 * also after font, colour or size changes. A group box draws its caption at the top left, with its
 * frame running through the caption's middle.
 */
#include "platform/Label.h"

#include "platform/GroupBox.h"
#include "support/Pixels.h"
#include "support/Repaints.h"

#include <QAccessible>
#include <QImage>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(Label, PaintsItsBackgroundAndCentresItsCaption)
{
    // The teal parent would show at the corners if the label left its background unpainted; both
    // corners are checked for white.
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
    // The label is 440 by 30, so its centred ink should sit near (220, 15).
    EXPECT_NEAR(ink.center().x(), 220, 1.5);
    EXPECT_NEAR(ink.center().y(), 15, 2.5);
}

TEST(Label, AccessibleNameFollowsTheCaption)
{
    TLabel label;
    label.SetCaption(QStringLiteral("АВАРИЯ"));
    // The interface is fetched once; the second check shows the name is read from the current
    // caption, not fixed when the interface was queried.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&label);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("АВАРИЯ"));
    label.SetCaption(QStringLiteral("Нет СВЯЗИ с ЭВМ !!"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Нет СВЯЗИ с ЭВМ !!"));
}

// The label at its place in a window, in the alarm's font, shown.
void ShowAlarmLabel(QWidget& window, TLabel& label)
{
    window.resize(460, 50);
    label.setGeometry(10, 10, 440, 30);
    label.setFont(BoldPixelFont(16));
    label.SetCaption(QStringLiteral("АВАРИЯ"));
    window.show();
    // A fatal assertion here only leaves this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

TEST(Label, RepaintsOnlyTheTextOfANewCaption)
{
    QWidget window;
    TLabel label(&window);
    ASSERT_NO_FATAL_FAILURE(ShowAlarmLabel(window, label));
    TRepaints repaints;
    repaints.Watch(&window);
    repaints.Watch(&label);
    repaints.Settle();

    // Setting the caption that is already shown is expected to repaint nothing.
    label.SetCaption(QStringLiteral("АВАРИЯ"));
    QApplication::processEvents();
    EXPECT_EQ(repaints.Count(&label), 0);

    for (const char* text : {"ОШИБКА при ПРИЕМЕ", "ОШИБКА при ПЕРЕДАЧЕ", "Нет СВЯЗИ с ЭВМ !!"}) {
        SCOPED_TRACE(text);
        label.SetCaption(QString::fromUtf8(text));
        const QImage shown = Shown(label);
        EXPECT_EQ(repaints.Count(&label), 1);
        // No window repaint means the label covers its own area without the parent drawing behind
        // it.
        EXPECT_EQ(repaints.Count(&window), 0);
        const QRect painted = repaints.Region(&label).boundingRect();
        // In the 440-wide label the repainted span must stay over 50 pixels from each end, so only
        // the width of the text is redrawn.
        EXPECT_GT(painted.left(), 50);
        EXPECT_LT(painted.right(), label.width() - 50);
        EXPECT_EQ(shown, Afresh(label)); // drawing afresh repaints it
        // Settling after each caption keeps the counts of every step separate.
        repaints.Settle();
    }
}

// The alarm texts as they come and go after a hang-up, each laid out from the
// pairs the ones before taught, are drawn as a new label draws them, also
// where the label repaints only part of itself; so is a text that comes back
// after a change of font, of colours or of size.
TEST(Label, DrawsACaptionThatComesBackAsAfresh)
{
    QWidget window;
    TLabel label(&window);
    ASSERT_NO_FATAL_FAILURE(ShowAlarmLabel(window, label));
    const QString sendError = QStringLiteral("ОШИБКА при ПЕРЕДАЧЕ");
    const QString noLink = QStringLiteral("Нет СВЯЗИ с ЭВМ !!");
    QPalette colours;
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::WindowText, Qt::red);
    // Captions come back repeatedly, and after each change of font, colours or size, so a text
    // last laid out under other conditions is drawn again.
    const std::function<void()> changes[] = {
        [&] { label.SetCaption(sendError); },
        [&] { label.SetCaption(noLink); },
        [&] { label.SetCaption(sendError); },
        [&] { label.SetCaption(QStringLiteral("ОШИБКА при ПРИЕМЕ")); },
        [&] { label.SetCaption(sendError); },
        [&] { label.setFont(BoldPixelFont(12)); },
        [&] { label.SetCaption(noLink); },
        [&] { label.setFont(BoldPixelFont(16)); },
        [&] { label.SetCaption(sendError); },
        [&] { label.setPalette(colours); },
        [&] { label.SetCaption(noLink); },
        [&] { label.resize(300, 24); },
        [&] { label.SetCaption(sendError); },
        [&] { label.resize(440, 30); },
        [&] { label.SetCaption(noLink); },
    };
    ExpectEachChangeDrawnAsAfresh(label, changes);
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
    // Inside the frame, at (200, 60), only the box's teal Window colour is expected.
    EXPECT_EQ(image.pixelColor(200, 60), QColor(0, 128, 128));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Name),
              QStringLiteral("Весы"));
}

} // namespace
