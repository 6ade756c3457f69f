// The hidden window's timers under the real event loop, and its handling of
// other events.
#include "platform/HiddenWindow.h"

#include "support/EventLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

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

// A pipe whose read end a gated timer watches.
class TPipe
{
public:
    TPipe() { EXPECT_EQ(pipe2(Fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~TPipe()
    {
        close(Fds[0]);
        CloseWriteEnd();
    }
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;

    int ReadEnd() const { return Fds[0]; }
    void Write() { ASSERT_EQ(write(Fds[1], "x", 1), 1); }
    void Drain()
    {
        char buf[64];
        while (read(Fds[0], buf, sizeof buf) > 0) {
        }
    }
    // The reader sees a hang-up: readable for ever.
    void CloseWriteEnd()
    {
        if (Fds[1] >= 0)
            close(Fds[1]);
        Fds[1] = -1;
    }

private:
    int Fds[2] = {-1, -1};
};

// The gated timer under the real event loop. A plain timer of the same period
// on another window counts out the time.
class HiddenWindowGated : public ::testing::Test
{
protected:
    static constexpr std::uintptr_t Id = 3;
    static constexpr TQuietRule Rule{20ms, 4};
    TPipe Pipe;
    bool Drain = true;    // the window procedure reads what is there
    bool Replace = false; // the window procedure sets its timer anew
    std::vector<TMessage> Messages;
    THiddenWindow Window{[this](TMessage& msg) {
        Messages.push_back(msg);
        if (Drain)
            Pipe.Drain();
        if (Replace)
            SetGated();
    }};
    int Ticks = 0;
    THiddenWindow Reference{[this](TMessage&) { ++Ticks; }};

    void SetUp() override
    {
        SetGated();
        Reference.SetTimer(1, 0);
    }

    void SetGated() { Window.SetTimer(Id, 0, Pipe.ReadEnd(), Rule); }

    // Runs the event loop for `count` ticks of the reference timer; returns
    // how often the loop woke up in that time.
    int RunTicks(int count)
    {
        const int until = Ticks + count;
        const int wakeUps = RunCountingWakeUps([&] { return Ticks >= until; });
        EXPECT_GE(Ticks, until);
        return wakeUps;
    }

    qsizetype ArmedQtTimers()
    {
        return QAbstractEventDispatcher::instance()->registeredTimers(&Window).size();
    }
};

TEST_F(HiddenWindowGated, QuietDescriptorWakesNothing)
{
    EXPECT_EQ(Window.Timer(Id)->Period, 10ms);
    EXPECT_EQ(Window.Timer(Id)->Rule, Rule);
    EXPECT_EQ(ArmedQtTimers(), 0);
    RunTicks(20);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(ArmedQtTimers(), 0);
}

TEST_F(HiddenWindowGated, ReadableDescriptorGetsAMessageThenWaitsAgain)
{
    Pipe.Write();
    RunUntil([&] { return !Messages.empty(); });
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].Msg, WM_TIMER);
    EXPECT_EQ(Messages[0].WParam, Id);
    RunTicks(10);
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_EQ(ArmedQtTimers(), 0);

    Pipe.Write();
    RunUntil([&] { return Messages.size() >= 2; });
    EXPECT_EQ(Messages.size(), 2u);
}

// A queue that a read would not empty, full or not, keeps getting messages,
// but never more than one per period.
TEST_F(HiddenWindowGated, DescriptorLeftReadableKeepsGettingMessages)
{
    Drain = false;
    for (const int bytes : {1, 4}) {
        for (int i = 0; i < bytes; ++i)
            Pipe.Write();
        Messages.clear();
        RunTicks(20);
        EXPECT_GE(Messages.size(), 3u) << bytes << " bytes queued";
        EXPECT_LE(Messages.size(), 20u + 2) << bytes << " bytes queued";
        Pipe.Drain();
    }
}

// After a hang-up the bytes still queued are delivered, and then nothing is
// armed or watched: the event loop wakes for the reference timer alone.
TEST_F(HiddenWindowGated, HangUpCostsNothing)
{
    Pipe.Write();
    Pipe.CloseWriteEnd();
    RunUntil([&] { return !Messages.empty(); });
    EXPECT_EQ(Messages.size(), 1u);
    constexpr int ticks = 20;
    const int wakeUps = RunTicks(ticks);
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_EQ(ArmedQtTimers(), 0);
    EXPECT_LE(wakeUps, 2 * ticks + 10);
}

TEST_F(HiddenWindowGated, RuleCanChangeWhileSet)
{
    Window.SetQuietRule(Id, {50ms, 8});
    EXPECT_EQ(Window.Timer(Id)->Rule, (TQuietRule{50ms, 8}));
    Window.SetTimer(1, 0);
    Window.SetQuietRule(1, Rule); // a plain timer has none
    EXPECT_FALSE(Window.Timer(1)->Rule);
    Window.SetQuietRule(99, Rule); // never set
    EXPECT_FALSE(Window.Timer(99));
}

TEST_F(HiddenWindowGated, KillTimerStopsWatching)
{
    Window.KillTimer(Id);
    EXPECT_FALSE(Window.Timer(Id));
    Pipe.Write();
    RunTicks(10);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(HiddenWindowGated, WindowProcMaySetItsTimerAnew)
{
    Drain = false;
    Replace = true;
    Pipe.Write();
    RunTicks(20);
    EXPECT_GE(Messages.size(), 2u);
    EXPECT_LE(Messages.size(), 2u * 20 + 2);
    EXPECT_LE(ArmedQtTimers(), 1);
}

} // namespace
