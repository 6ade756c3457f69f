// The hidden window hands its timers' messages to its window procedure and
// gives every other event the default handling.
#include "platform/HiddenWindow.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimerEvent>
#include <gmock/gmock.h>
#include <vector>

namespace {

class HiddenWindow : public ::testing::Test
{
protected:
    std::vector<TMessage> Messages;
    THiddenWindow Window{[this](TMessage& msg) { Messages.push_back(msg); }};
};

TEST_F(HiddenWindow, DeliversTimerMessagesWithTheirIdentifiers)
{
    Window.TimerDue(1);
    Window.TimerDue(7);
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0].WParam, 1u);
    EXPECT_EQ(Messages[1].WParam, 7u);
    for (const TMessage& m : Messages)
        EXPECT_EQ(m.Msg, WM_TIMER);
}

TEST_F(HiddenWindow, OtherEventsGetTheDefaultHandling)
{
    // The same answers as a plain object gives, and no window-procedure call.
    QObject plain;
    for (const QEvent::Type type : {QEvent::User, QEvent::Enter, QEvent::DynamicPropertyChange}) {
        QEvent sent(type), reference(type);
        EXPECT_EQ(QCoreApplication::sendEvent(&Window, &sent),
                  QCoreApplication::sendEvent(&plain, &reference))
            << type;
    }
    QTimerEvent foreign(12345), reference(12345); // a Qt timer, not one of the window's
    EXPECT_EQ(QCoreApplication::sendEvent(&Window, &foreign),
              QCoreApplication::sendEvent(&plain, &reference));
    EXPECT_TRUE(Messages.empty());

    QPointer<THiddenWindow> doomed = new THiddenWindow([](TMessage&) {});
    doomed->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(doomed.isNull());
}

TEST(HiddenWindowDefault, DefaultAnswerIsZero)
{
    TMessage msg{0x0010, 0, 42};
    THiddenWindow::DefWindowProc(msg);
    EXPECT_EQ(msg.Result, 0);
}

} // namespace
