// The hidden window's timers under the real event loop, and its handling of
// other events.
#include "platform/HiddenWindow.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>
#include <gmock/gmock.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` or a generous guard against hanging.
template <class Done> void RunUntil(Done done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
}

class HiddenWindow : public ::testing::Test
{
protected:
    std::vector<TMessage> Messages;
    THiddenWindow Window{[this](TMessage& msg) { Messages.push_back(msg); }};

    QList<QAbstractEventDispatcher::TimerInfo> QtTimers()
    {
        return QAbstractEventDispatcher::instance()->registeredTimers(&Window);
    }

    int Count(std::uintptr_t id) const
    {
        return static_cast<int>(std::count_if(Messages.begin(), Messages.end(),
                                              [id](const TMessage& m) { return m.WParam == id; }));
    }
};

TEST_F(HiddenWindow, ZeroPeriodGetsTheShortestPreciseTimer)
{
    Window.SetTimer(1, 0);
    ASSERT_TRUE(Window.Timer(1));
    EXPECT_EQ(Window.Timer(1)->Period, 10ms);
    const auto timers = QtTimers();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0].interval, 10);
    EXPECT_EQ(timers[0].timerType, Qt::PreciseTimer);
}

TEST_F(HiddenWindow, OtherPeriodsAreKept)
{
    Window.SetTimer(1, 250);
    EXPECT_EQ(Window.Timer(1)->Period, 250ms);
    ASSERT_EQ(QtTimers().size(), 1);
    EXPECT_EQ(QtTimers()[0].interval, 250);
}

TEST_F(HiddenWindow, DeliversTimerMessagesWithTheirIdentifiers)
{
    Window.SetTimer(1, 0);
    Window.SetTimer(7, 0);
    RunUntil([&] { return Count(1) >= 2 && Count(7) >= 2; });
    EXPECT_GE(Count(1), 2);
    EXPECT_GE(Count(7), 2);
    for (const TMessage& m : Messages) {
        EXPECT_EQ(m.Msg, WM_TIMER);
        EXPECT_EQ(m.LParam, 0);
    }
}

TEST_F(HiddenWindow, SettingAgainReplacesTheTimer)
{
    Window.SetTimer(1, 0);
    Window.SetTimer(1, 40);
    ASSERT_EQ(QtTimers().size(), 1);
    EXPECT_EQ(QtTimers()[0].interval, 40);
}

TEST_F(HiddenWindow, KillTimerStopsOnlyThatTimer)
{
    Window.SetTimer(1, 0);
    Window.SetTimer(2, 0);
    Window.KillTimer(1);
    Window.KillTimer(5); // never set
    EXPECT_FALSE(Window.Timer(1));
    EXPECT_TRUE(Window.Timer(2));
    RunUntil([&] { return Count(2) >= 3; });
    EXPECT_EQ(Count(1), 0);
    EXPECT_EQ(QtTimers().size(), 1);
}

TEST_F(HiddenWindow, WindowProcMayKillItsTimer)
{
    int calls = 0;
    THiddenWindow* self = nullptr;
    THiddenWindow window([&](TMessage&) {
        ++calls;
        self->KillTimer(1);
    });
    self = &window;
    window.SetTimer(1, 0);
    Window.SetTimer(1, 0); // a reference clock
    RunUntil([&] { return Count(1) >= 5; });
    EXPECT_EQ(calls, 1);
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
    QTimerEvent foreign(12345), reference(12345); // a timer the window did not set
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
    TMessage msg{0x0010, 0, 0, 42};
    THiddenWindow::DefWindowProc(msg);
    EXPECT_EQ(msg.Result, 0);
}

} // namespace
