// The component's poll timer under the real event loop, on a port played by
// a pipe, seen through what it reads and when: it polls from OpenPort to
// ClosePort, the read gate's steps become reads at the right moments, the
// quiet time and the period follow the settings, a quiet or hung-up port
// costs nothing, and the handler of a chunk may stop or restart the timer.
// A periodic timer of the shortest period counts out the time; a wait is
// judged by the moments at which the bytes were sent and read.
#include "platform/SerialApi.h"
#include "serial/CommDrv.h"
#include "support/EventLoop.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

using TDriver = TCommPortDriver;

// A port on a pipe: the component watches its read end, the test writes to
// the other. Reads take at most ReadLimit bytes.
class TPipeSerialApi : public TSerialApi
{
public:
    ~TPipeSerialApi() override { CloseWriteEnd(); }

    std::size_t ReadLimit = SIZE_MAX;
    int Reads = 0;
    std::vector<std::chrono::steady_clock::time_point> ReadTimes; // of the reads that took bytes

    TSerialHandle Open(const std::string&) override
    {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            return {};
        CloseWriteEnd();
        WriteEnd = fds[1];
        return TSerialHandle(*this, fds[0]);
    }
    bool SetState(const TSerialHandle&, const TCommState&) override { return true; }
    bool SetQueueSizes(const TSerialHandle&, std::uint32_t, std::uint32_t) override { return true; }
    bool SetTimeouts(TSerialHandle& port, const TCommTimeouts& timeouts) override
    {
        port.SetTimeouts(timeouts);
        return true;
    }
    bool Read(const TSerialHandle& port, void* buffer, std::uint32_t size,
              std::uint32_t& read) override
    {
        ++Reads;
        const ssize_t got = ::read(port.Fd(), buffer, std::min<std::size_t>(size, ReadLimit));
        read = got > 0 ? static_cast<std::uint32_t>(got) : 0;
        if (read > 0)
            ReadTimes.push_back(std::chrono::steady_clock::now());
        return true;
    }
    void Close(int descriptor) override { close(descriptor); }

    void Send(int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            ASSERT_EQ(write(WriteEnd, "x", 1), 1);
    }
    // The reader sees a hang-up: readable for ever.
    void CloseWriteEnd()
    {
        if (WriteEnd >= 0)
            close(WriteEnd);
        WriteEnd = -1;
    }

private:
    int WriteEnd = -1;
};

class CommDrvPollTimer : public ::testing::Test
{
protected:
    TPipeSerialApi Api;
    TDriver Driver{nullptr, Api};
    int Events = 0;
    std::function<void()> OnEvent = [] {};
    std::function<void()> OnTick = [] {};
    int Ticks = 0;
    QTimer Reference;

    void SetUp() override
    {
        Driver.SetComPortInBufSize(4); // a full read is 4 bytes; the quiet time 20 ms
        QObject::connect(&Driver, &TDriver::OnReceiveData, [this] {
            ++Events;
            OnEvent();
        });
        ASSERT_TRUE(Driver.OpenPort());
        Reference.setTimerType(Qt::PreciseTimer);
        QObject::connect(&Reference, &QTimer::timeout, [this] {
            ++Ticks;
            OnTick();
        });
        Reference.start(TReadGate::ShortestPeriod);
    }

    // Runs the event loop for `count` ticks of the reference timer; returns
    // how often the loop woke up in that time.
    int RunTicks(int count)
    {
        const int until = Ticks + count;
        const int wakeUps = RunCountingWakeUps([&] { return Ticks >= until; });
        EXPECT_GE(Ticks, until);
        return wakeUps;
    }

    bool WaitArmed() const { return Driver.findChild<QTimer*>()->isActive(); }

    // The most reads a queue that they leave full may get from `began` on at
    // `period`: one a period of the time that actually passed, and one more at
    // either end. The ticks come late on a busy machine, and so do the reads.
    static int ReadsAtMost(std::chrono::steady_clock::time_point began,
                           std::chrono::milliseconds period)
    {
        return static_cast<int>((std::chrono::steady_clock::now() - began) / period) + 2;
    }

    // How long after it was sent a byte was read.
    std::chrono::steady_clock::duration ByteReadAfter()
    {
        const std::size_t before = Api.ReadTimes.size();
        const auto sent = std::chrono::steady_clock::now();
        Api.Send(1);
        RunUntil([&] { return Api.ReadTimes.size() > before; });
        EXPECT_GT(Api.ReadTimes.size(), before) << "the byte was not read";
        return Api.ReadTimes.size() > before ? Api.ReadTimes.back() - sent
                                             : std::chrono::steady_clock::duration::max();
    }
};

TEST_F(CommDrvPollTimer, QuietPortWakesNothing)
{
    RunTicks(20);
    EXPECT_EQ(Api.Reads, 0);
    EXPECT_FALSE(WaitArmed());
}

TEST_F(CommDrvPollTimer, ReadablePortGetsAReadThenWaitsAgain)
{
    Api.Send(1);
    RunUntil([&] { return Api.Reads > 0; });
    EXPECT_EQ(Api.Reads, 1);
    EXPECT_EQ(Events, 1);
    RunTicks(10);
    EXPECT_EQ(Api.Reads, 1);
    EXPECT_FALSE(WaitArmed());

    Api.Send(1);
    RunUntil([&] { return Api.Reads >= 2; });
    EXPECT_EQ(Api.Reads, 2);
}

// A queue that a read leaves, full or not, keeps getting reads, but never
// more than one per period.
TEST_F(CommDrvPollTimer, QueueThatReadsLeaveKeepsGettingReads)
{
    Api.ReadLimit = 0;
    for (const int bytes : {1, 4}) {
        Api.Send(bytes);
        Api.Reads = 0;
        const auto began = std::chrono::steady_clock::now();
        RunTicks(20);
        EXPECT_GE(Api.Reads, 3) << bytes << " bytes queued";
        EXPECT_LE(Api.Reads, ReadsAtMost(began, TReadGate::ShortestPeriod))
            << bytes << " bytes queued";
        Api.ReadLimit = SIZE_MAX;
        RunUntil([&] { return !WaitArmed(); });
        Api.ReadLimit = 0;
    }
}

// After a hang-up the bytes still queued are read, and then nothing is armed
// or watched: the event loop wakes for the reference timer alone.
TEST_F(CommDrvPollTimer, HangUpCostsNothing)
{
    Api.Send(1);
    Api.CloseWriteEnd();
    RunUntil([&] { return Events > 0; });
    EXPECT_EQ(Events, 1);
    constexpr int ticks = 20;
    const int wakeUps = RunTicks(ticks);
    EXPECT_EQ(Events, 1);
    EXPECT_FALSE(WaitArmed());
    EXPECT_LE(wakeUps, 2 * ticks + 10);
}

TEST_F(CommDrvPollTimer, ClosePortStopsThePolls)
{
    Api.Send(1);
    Driver.ClosePort();
    RunTicks(10);
    EXPECT_EQ(Api.Reads, 0);
}

// A byte alone is read once the line has been quiet for four character
// times of the line as it is set now, never sooner; a full read at once.
TEST_F(CommDrvPollTimer, QuietTimeFollowsTheLineAsSet)
{
    constexpr auto timerGrain = 1ms;               // the wait's timer counts whole milliseconds
    EXPECT_GE(ByteReadAfter(), 20ms - timerGrain); // 8N1 at 9600 baud: 20 ms at least
    Driver.SetComPortSpeed(TDriver::br110);        // 364 ms
    EXPECT_GE(ByteReadAfter(), 364ms - timerGrain);

    const auto sent = std::chrono::steady_clock::now();
    Api.Send(4);
    RunUntil([&] { return Events == 3; });
    EXPECT_LT(Api.ReadTimes.back() - sent, 364ms - timerGrain) << "a full read waited";
}

// A queue that the reads leave full is read once a period: the polling delay
// as set, and set again to the same value, which restarts nothing.
TEST_F(CommDrvPollTimer, PeriodFollowsThePollingDelayOnlyWhenItChanges)
{
    Api.ReadLimit = 0;
    Driver.SetComPortPollingDelay(50);
    OnTick = [this] { Driver.SetComPortPollingDelay(50); };
    Api.Send(4);
    Api.Reads = 0;
    auto began = std::chrono::steady_clock::now();
    RunTicks(20); // 200 ms
    EXPECT_GE(Api.Reads, 1);
    EXPECT_LE(Api.Reads, ReadsAtMost(began, 50ms));

    // Set while closed, it is the period from the next open on.
    OnTick = [] {};
    Driver.ClosePort();
    Driver.SetComPortPollingDelay(70);
    EXPECT_EQ(Driver.ComPortPollingDelay(), 70);
    ASSERT_TRUE(Driver.OpenPort());
    Api.Send(4);
    Api.Reads = 0;
    began = std::chrono::steady_clock::now();
    RunTicks(20);
    EXPECT_GE(Api.Reads, 1);
    EXPECT_LE(Api.Reads, ReadsAtMost(began, 70ms));
}

// The handler of every chunk restarts the poll timer, or closes the port.
TEST_F(CommDrvPollTimer, HandlerMayRestartOrStopThePollTimer)
{
    Api.ReadLimit = 1;
    OnEvent = [this] { Driver.SetComPortPollingDelay(Driver.ComPortPollingDelay() == 0 ? 20 : 0); };
    Api.Send(5);
    RunTicks(20);
    EXPECT_EQ(Events, 5);

    OnEvent = [this] { Driver.ClosePort(); };
    Api.Send(2);
    RunTicks(20);
    EXPECT_EQ(Events, 6);
    EXPECT_FALSE(Driver.PortOpen());
    EXPECT_EQ(Api.Reads, 6);
}

} // namespace
