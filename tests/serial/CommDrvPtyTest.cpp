// The component on a real pseudo-terminal: the test holds the master side
// and plays the scale.
#include "platform/HiddenWindow.h"
#include "platform/SerialApi.h"
#include "serial/CommDrv.h"
#include "support/EventLoop.h"
#include "support/PtyPair.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using TDriver = TCommPortDriver;

// The real serial calls, counting the reads and what they returned.
class TCountingSerialApi : public TSerialApi
{
public:
    int Reads = 0;
    int NonEmptyReads = 0;

    bool Read(const TSerialHandle& port, void* buffer, std::uint32_t size,
              std::uint32_t& read) override
    {
        const bool ok = TSerialApi::Read(port, buffer, size, read);
        ++Reads;
        if (ok && read > 0)
            ++NonEmptyReads;
        return ok;
    }
};

// Points a port name at a pseudo-terminal for the test's duration.
class TPortOnPty
{
public:
    explicit TPortOnPty(const char* variable, const TPtyPair& pty) : Variable(variable)
    {
        setenv(Variable, pty.SlavePath().c_str(), 1);
    }
    ~TPortOnPty() { unsetenv(Variable); }

private:
    const char* Variable;
};

class CommDrvPty : public ::testing::Test
{
protected:
    TPtyPair Pty;
    TPortOnPty Com1{"FLOWSCALE_COM1", Pty};
    TCountingSerialApi Api;
    TDriver Driver{nullptr, Api};
    std::vector<std::string> Chunks;
    std::vector<std::string> Buffers; // the whole receive buffer at each event

    void SetUp() override
    {
        // As the window sets it.
        Driver.SetComPort(TDriver::pnCOM1);
        Driver.SetComPortSpeed(TDriver::br4800);
        Driver.SetComPortInBufSize(13);
        Driver.SetComPortOutBufSize(16);
        QObject::connect(&Driver, &TDriver::OnReceiveData,
                         [this](QObject*, const void* data, std::int32_t size) {
                             const auto* bytes = static_cast<const char*>(data);
                             Chunks.emplace_back(bytes, size);
                             Buffers.emplace_back(bytes, Driver.ComPortInBufSize());
                         });
    }

    void Poll()
    {
        TMessage msg{WM_TIMER, 1, 0, 0};
        Driver.PollWndProc(msg);
    }

    // Polls until `count` bytes have come, or a bounded number of polls that
    // each wait about a millisecond.
    std::string Collect(std::size_t count)
    {
        std::string got;
        for (int i = 0; i < 5000 && got.size() < count; ++i) {
            const std::size_t before = Chunks.size();
            Poll();
            for (std::size_t c = before; c < Chunks.size(); ++c)
                got += Chunks[c];
        }
        return got;
    }

    termios LineSettings() const
    {
        termios tio{};
        tcgetattr(Pty.Master(), &tio); // the master reports the slave's settings
        return tio;
    }
};

TEST_F(CommDrvPty, OpenAppliesTheLineSettings)
{
    ASSERT_TRUE(Driver.OpenPort());
    const termios tio = LineSettings();
    EXPECT_EQ(cfgetospeed(&tio), B4800);
    EXPECT_EQ(tio.c_cflag & CSIZE, CS8);
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INPCK | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(CommDrvPty, SettersWhileOpenChangeTheLine)
{
    ASSERT_TRUE(Driver.OpenPort());
    Driver.SetComPortSpeed(TDriver::br9600);
    Driver.SetComPortStopBits(TDriver::sb2BITS);
    Driver.SetComPortHwHandshaking(TDriver::hhRTSCTS);
    Driver.SetComPortSwHandshaking(TDriver::shXONXOFF);
    const termios tio = LineSettings();
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), CSTOPB | CRTSCTS);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), IXON | IXOFF);
}

TEST_F(CommDrvPty, MissingDeviceLeavesThePortClosed)
{
    setenv("FLOWSCALE_COM2", "/dev/flowscale-no-such-port", 1);
    Driver.SetComPort(TDriver::pnCOM2);
    EXPECT_FALSE(Driver.OpenPort());
    EXPECT_FALSE(Driver.PortOpen());
    unsetenv("FLOWSCALE_COM2");
}

TEST_F(CommDrvPty, SecondOpenIsRefusedFromThisProcess)
{
    ASSERT_TRUE(Driver.OpenPort());
    TDriver second;
    second.SetComPort(TDriver::pnCOM1);
    EXPECT_FALSE(second.OpenPort());
    EXPECT_FALSE(second.PortOpen());

    Driver.ClosePort();
    EXPECT_TRUE(second.OpenPort());
}

TEST_F(CommDrvPty, SecondOpenIsRefusedFromAnotherProcess)
{
    ASSERT_TRUE(Driver.OpenPort());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TDriver other;
        other.SetComPort(TDriver::pnCOM1);
        _exit(other.OpenPort() || other.PortOpen() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Driver.PortOpen());
}

TEST_F(CommDrvPty, WritesReachTheLineAndRepliesComeBack)
{
    ASSERT_TRUE(Driver.OpenPort());
    EXPECT_TRUE(Driver.WriteData("T0W", 3));
    EXPECT_EQ(Pty.Receive(), "T0W");
    const std::string reply("\x41\x20\x00\x00\x3f\x80\x00\x00", 8);
    Pty.Send(reply);
    EXPECT_EQ(Collect(reply.size()), reply);
}

TEST_F(CommDrvPty, EachNonEmptyReadIsOneEventOfAtMostTheBufferSize)
{
    ASSERT_TRUE(Driver.OpenPort());
    const std::string sent = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    Pty.Send(sent);
    EXPECT_EQ(Collect(sent.size()), sent);
    EXPECT_GE(Chunks.size(), 4u);
    for (const std::string& chunk : Chunks) {
        EXPECT_GE(chunk.size(), 1u);
        EXPECT_LE(chunk.size(), 13u);
    }
    EXPECT_EQ(Api.NonEmptyReads, static_cast<int>(Chunks.size()));
    EXPECT_GT(Api.Reads, Api.NonEmptyReads - 1); // empty reads raised nothing
}

TEST_F(CommDrvPty, BytesPastAShortReadStayInTheBuffer)
{
    ASSERT_TRUE(Driver.OpenPort());
    Pty.Send("ABCDEFGHIJKLM");
    ASSERT_EQ(Collect(13), "ABCDEFGHIJKLM");
    Pty.Send("xy");
    ASSERT_EQ(Collect(2), "xy");
    // Whatever the chunks, each read changed only the bytes it delivered.
    std::string previous(13, '\0');
    for (std::size_t i = 0; i < Chunks.size(); ++i) {
        const std::size_t n = Chunks[i].size();
        EXPECT_EQ(Buffers[i].substr(0, n), Chunks[i]);
        EXPECT_EQ(Buffers[i].substr(n), previous.substr(n)) << "event " << i;
        previous = Buffers[i];
    }
    EXPECT_EQ(Buffers.back(), "xyCDEFGHIJKLM");
}

TEST_F(CommDrvPty, ZeroSizedBufferRaisesNoEvent)
{
    Driver.SetComPortInBufSize(0);
    ASSERT_TRUE(Driver.OpenPort());
    Pty.Send("ABC");
    for (int i = 0; i < 20; ++i)
        Poll();
    EXPECT_TRUE(Chunks.empty());
}

TEST_F(CommDrvPty, PollTimerOfItsOwnDeliversTheBytes)
{
    ASSERT_TRUE(Driver.OpenPort());
    Pty.Send("hello");
    std::string got;
    RunUntil([&] {
        got.clear();
        for (const std::string& c : Chunks)
            got += c;
        return got.size() >= 5;
    });
    EXPECT_EQ(got, "hello");
}

TEST_F(CommDrvPty, QuietLineCostsNoPolls)
{
    ASSERT_TRUE(Driver.OpenPort());
    int seen = 0;
    THiddenWindow reference([&](TMessage&) { ++seen; });
    reference.SetTimer(1, Driver.ComPortPollingDelay());
    RunUntil([&] { return seen >= 20; });
    EXPECT_EQ(Api.Reads, 0);
    auto* pollWindow = Driver.findChild<THiddenWindow*>();
    EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(pollWindow).isEmpty());

    Pty.Send("T0W");
    RunUntil([&] { return !Chunks.empty(); });
    EXPECT_THAT(Chunks, ::testing::ElementsAre("T0W"));
}

TEST_F(CommDrvPty, HangUpLeavesThePortOpenAndPollingAtItsPeriod)
{
    ASSERT_TRUE(Driver.OpenPort());
    Pty.HangUp();
    EXPECT_FALSE(Driver.WriteData("T0W", 3));

    // A reference timer of the same period counts out the time.
    constexpr int ticks = 20;
    int seen = 0;
    THiddenWindow reference([&](TMessage&) { ++seen; });
    reference.SetTimer(1, Driver.ComPortPollingDelay());
    const int readsBefore = Api.Reads;
    RunUntil([&] { return seen >= ticks; });
    ASSERT_GE(seen, ticks);
    const int reads = Api.Reads - readsBefore;
    EXPECT_GE(reads, 1);
    EXPECT_LE(reads, 2 * seen + 2);
    EXPECT_TRUE(Driver.PortOpen());
    EXPECT_TRUE(Chunks.empty());
}

TEST_F(CommDrvPty, ComPortSetWhileOpenIsIgnored)
{
    TPtyPair other;
    TPortOnPty com3("FLOWSCALE_COM3", other);
    ASSERT_TRUE(Driver.OpenPort());
    Driver.SetComPort(TDriver::pnCOM3);
    EXPECT_EQ(Driver.ComPort(), TDriver::pnCOM1);
    EXPECT_TRUE(Driver.WriteData("T1W", 3));
    EXPECT_EQ(Pty.Receive(), "T1W");
    EXPECT_EQ(other.Receive(20ms), "");

    Driver.ClosePort();
    Driver.SetComPort(TDriver::pnCOM3);
    ASSERT_TRUE(Driver.OpenPort());
    EXPECT_TRUE(Driver.WriteData("T2W", 3));
    EXPECT_EQ(other.Receive(), "T2W");
}

} // namespace
