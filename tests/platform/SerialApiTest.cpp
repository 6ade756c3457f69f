// The serial calls: the terminal settings made from a settings record, field
// by field, and the calls on real pseudo-terminals.
#include "platform/SerialApi.h"

#include "support/CommStates.h"
#include "support/EnvironmentVariable.h"
#include "support/PtyPair.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(SerialDevicePath, DefaultsToTheSerialDevices)
{
    TEnvironmentVariable com1("FLOWSCALE_COM1", nullptr);
    TEnvironmentVariable com4("FLOWSCALE_COM4", "");
    EXPECT_EQ(TSerialApi::DevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(TSerialApi::DevicePath("COM4"), "/dev/ttyS3"); // empty counts as unset
}

TEST(SerialDevicePath, EnvironmentNamesTheDevice)
{
    TEnvironmentVariable com1("FLOWSCALE_COM1", "/dev/ttyUSB0");
    TEnvironmentVariable com2("FLOWSCALE_COM2", nullptr);
    EXPECT_EQ(TSerialApi::DevicePath("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(TSerialApi::DevicePath("COM2"), "/dev/ttyS1");
}

TEST(SerialDevicePath, OtherNamesHaveNoDevice)
{
    for (const char* name : {"", "COM", "COM0", "COMx", "COM1x", "LPT1"})
        EXPECT_EQ(TSerialApi::DevicePath(name), "") << name;
}

// Settings as a terminal in cooked mode has them, with framing bits set that
// the record must clear.
termios Cooked()
{
    termios tio{};
    tio.c_iflag = ICRNL | IXON | IXANY | INPCK | ISTRIP;
    tio.c_oflag = OPOST | ONLCR;
    tio.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
    tio.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    tio.c_cc[VMIN] = 1;
    cfsetospeed(&tio, B9600);
    return tio;
}

struct TFramingCase
{
    const char* Name;
    std::uint8_t ByteSize;
    std::uint8_t Parity;
    std::uint8_t StopBits;
    tcflag_t Expected; // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
};

void PrintTo(const TFramingCase& c, std::ostream* out)
{
    *out << c.Name;
}

class SerialFraming : public ::testing::TestWithParam<TFramingCase>
{
};

TEST_P(SerialFraming, DataBitsParityAndStopBits)
{
    TCommState state = State8N1();
    state.ByteSize = GetParam().ByteSize;
    state.Parity = GetParam().Parity;
    state.StopBits = GetParam().StopBits;
    const termios tio = TSerialApi::LineTermios(Cooked(), state);
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), GetParam().Expected);
    EXPECT_EQ(tio.c_iflag & (INPCK | ISTRIP), 0u); // parity is framed, never checked
}

const TFramingCase FramingCases[] = {
    {"EightNoneOne", 8, TCommState::NoParity, TCommState::OneStopBit, CS8},
    {"SevenEvenOne", 7, TCommState::EvenParity, TCommState::OneStopBit, CS7 | PARENB},
    {"SevenOddOne", 7, TCommState::OddParity, TCommState::OneStopBit, CS7 | PARENB | PARODD},
    {"EightMarkOne", 8, TCommState::MarkParity, TCommState::OneStopBit,
     CS8 | PARENB | PARODD | CMSPAR},
    {"EightSpaceOne", 8, TCommState::SpaceParity, TCommState::OneStopBit, CS8 | PARENB | CMSPAR},
    {"SixNoneTwo", 6, TCommState::NoParity, TCommState::TwoStopBits, CS6 | CSTOPB},
    // One and a half stop bits goes out as two.
    {"FiveNoneOneAndAHalf", 5, TCommState::NoParity, TCommState::OneHalfStopBits, CS5 | CSTOPB},
    {"EightNoneOneAndAHalf", 8, TCommState::NoParity, TCommState::OneHalfStopBits, CS8 | CSTOPB},
};

INSTANTIATE_TEST_SUITE_P(Cases, SerialFraming, ::testing::ValuesIn(FramingCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SerialTermios, RawBytesWithTheReceiverOnAndModemStatusIgnored)
{
    const termios tio = TSerialApi::LineTermios(Cooked(), State8N1());
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&tio), B4800);
    EXPECT_EQ(cfgetispeed(&tio), B4800);
}

TEST(SerialTermios, FlowControlFollowsTheFlags)
{
    for (const auto& c : FlowControlCases) {
        TCommState state = State8N1();
        state.Flags |= c.Flags;
        const termios tio = TSerialApi::LineTermios(Cooked(), state);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, c.Cflag) << std::hex << c.Flags;
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), c.Iflag) << std::hex << c.Flags;
        EXPECT_EQ(tio.c_cc[VSTART], 0x11);
        EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
    }
}

TEST(SerialTermios, RateWithoutAConstantLeavesTheSpeedToTheCaller)
{
    TCommState state = State8N1();
    for (const std::uint32_t baud : {14400u, 56000u}) {
        state.BaudRate = baud;
        EXPECT_EQ(TSerialApi::StandardSpeed(baud), B0);
        const termios tio = TSerialApi::LineTermios(Cooked(), state);
        EXPECT_EQ(cfgetospeed(&tio), B9600);
    }
}

// Every field of a line's settings, speeds included, for comparing two of them.
std::string Fields(const termios& tio)
{
    std::ostringstream out;
    out << std::hex << "iflag " << tio.c_iflag << " oflag " << tio.c_oflag << " cflag "
        << tio.c_cflag << " lflag " << tio.c_lflag << " line " << +tio.c_line << " cc";
    for (const cc_t c : tio.c_cc)
        out << ' ' << +c;
    out << std::dec << " ispeed " << tio.c_ispeed << " ospeed " << tio.c_ospeed;
    return out.str();
}

// Runs the program that takes a line and exits without closing it; its exit
// status, or -1 when it did not run or end normally.
int RunLineHolder(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), FLOWSCALE_LINE_HOLDER);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class SerialApiPty : public ::testing::Test
{
protected:
    TPtyPair Pty;
    TEnvironmentVariable Com1{"FLOWSCALE_COM1", Pty.SlavePath().c_str()};
    TSerialApi Api;

    termios LineSettings() const
    {
        termios tio{};
        tcgetattr(Pty.Master(), &tio); // the master reports the slave's settings
        return tio;
    }

    // Leaves the line as a shell's terminal is, cooked and echoing at 38400
    // baud, and returns its settings as the line reports them.
    termios LeaveCooked() const
    {
        termios tio = LineSettings();
        tio.c_iflag |= BRKINT | ICRNL | IXON;
        tio.c_oflag |= OPOST | ONLCR;
        tio.c_lflag |= ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | ICANON | ISIG | IEXTEN;
        cfsetspeed(&tio, B38400);
        tcsetattr(Pty.Master(), TCSANOW, &tio);
        return LineSettings();
    }

    // Whether the line still refuses other openers. Root passes the
    // exclusive mode, and then reads it.
    bool Exclusive() const
    {
        const int fd = open(Pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return errno == EBUSY;
        int exclusive = 0;
        ioctl(fd, TIOCGEXCL, &exclusive);
        close(fd);
        return exclusive != 0;
    }
};

// The lines held are kept in a table of fixed size, which a signal handler
// reads; a line beyond it is not taken at all.
TEST(SerialLinesTable, ALineBeyondTheTableIsRefusedUntouched)
{
    std::vector<std::unique_ptr<TPtyPair>> lines;
    std::vector<std::unique_ptr<TEnvironmentVariable>> ports;
    for (int n = 1; n <= TSerialApi::LineCapacity + 1; ++n) {
        lines.push_back(std::make_unique<TPtyPair>());
        ports.push_back(std::make_unique<TEnvironmentVariable>(
            ("FLOWSCALE_COM" + std::to_string(n)).c_str(), lines.back()->SlavePath()));
    }
    TSerialApi api;
    std::vector<TSerialHandle> held;
    for (int n = 1; n <= TSerialApi::LineCapacity; ++n) {
        held.push_back(api.Open("COM" + std::to_string(n)));
        ASSERT_TRUE(held.back()) << n;
    }
    const std::string last = "COM" + std::to_string(TSerialApi::LineCapacity + 1);
    EXPECT_FALSE(api.Open(last));
    const int other = open(lines.back()->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int exclusive = 1;
    ioctl(other, TIOCGEXCL, &exclusive);
    close(other);
    EXPECT_EQ(exclusive, 0) << "no exclusive mode left on the refused line";

    held.front().Close();
    EXPECT_TRUE(api.Open(last)) << "the slot given back is taken again";
}

TEST_F(SerialApiPty, OpenGivesANonBlockingExclusiveDescriptor)
{
    TSerialHandle port = Api.Open("COM1");
    ASSERT_TRUE(port);
    const int status = fcntl(port.Fd(), F_GETFL);
    EXPECT_EQ(status & O_ACCMODE, O_RDWR);
    EXPECT_TRUE(status & O_NONBLOCK);
    EXPECT_TRUE(fcntl(port.Fd(), F_GETFD) & FD_CLOEXEC);
    int exclusive = 0;
    ASSERT_EQ(ioctl(port.Fd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
}

TEST_F(SerialApiPty, RefusedOpenLeavesTheHolderExclusive)
{
    TSerialHandle holder = Api.Open("COM1");
    ASSERT_TRUE(holder);
    EXPECT_FALSE(Api.Open("COM1"));
    int exclusive = 0;
    ASSERT_EQ(ioctl(holder.Fd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
}

TEST_F(SerialApiPty, OpenFromAnotherProcessIsRefused)
{
    TSerialHandle holder = Api.Open("COM1");
    ASSERT_TRUE(holder);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(TSerialApi().Open("COM1") ? 1 : 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SerialApiPty, CloseReleasesThePortForTheNextOpener)
{
    TSerialHandle first = Api.Open("COM1");
    ASSERT_TRUE(first);
    first.Close();
    EXPECT_FALSE(first);
    TSerialHandle second = Api.Open("COM1");
    ASSERT_TRUE(second);
    second = TSerialHandle(); // moving over an open handle closes it
    EXPECT_TRUE(Api.Open("COM1"));
}

TEST_F(SerialApiPty, CloseRestoresTheSettingsOpenFound)
{
    const termios before = LeaveCooked();
    TSerialHandle port = Api.Open("COM1");
    ASSERT_TRUE(port);
    ASSERT_TRUE(Api.SetState(port, State8N1()));
    ASSERT_NE(Fields(LineSettings()), Fields(before));
    ASSERT_TRUE(Exclusive());
    port.Close();
    EXPECT_EQ(Fields(LineSettings()), Fields(before));
    EXPECT_FALSE(Exclusive());
}

// Every way a process ends without closing its lines, from any thread: Qt's
// X11 plugin calls exit() when the display goes away, its Wayland plugin
// _exit() from its event thread; a second ending thread waits for the first.
class SerialApiEnding : public SerialApiPty, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(SerialApiEnding, RestoresTheLinesStillOpen)
{
    const termios before = LeaveCooked();
    ASSERT_EQ(RunLineHolder({GetParam(), "COM1"}), 0);
    EXPECT_EQ(Fields(LineSettings()), Fields(before));
    EXPECT_FALSE(Exclusive());
}

// A line closed before the end is not given back again at the end: by then
// its descriptor's number may belong to another terminal.
TEST_P(SerialApiEnding, LeavesTheLinesClosedBeforeAlone)
{
    LeaveCooked();
    const TPtyPair other;
    termios before{};
    tcgetattr(other.Master(), &before);
    ASSERT_EQ(RunLineHolder({GetParam(), "COM1", other.SlavePath()}), 0);
    termios after{};
    tcgetattr(other.Master(), &after);
    EXPECT_EQ(Fields(after), Fields(before));
}

INSTANTIATE_TEST_SUITE_P(Endings, SerialApiEnding,
                         ::testing::Values("exit", "quick_exit", "_exit", "_Exit", "thread-exit",
                                           "thread-_exit", "_exit-and-exit"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A child forked by the holder (a library starting a helper program) that
// ends by _exit leaves the holder's line as the holder has it.
TEST_F(SerialApiPty, AForkedChildsEndLeavesTheParentsLine)
{
    LeaveCooked();
    TSerialHandle port = Api.Open("COM1");
    ASSERT_TRUE(port);
    ASSERT_TRUE(Api.SetState(port, State8N1()));
    const termios held = LineSettings();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_EQ(Fields(LineSettings()), Fields(held));
    EXPECT_TRUE(Exclusive());
}

TEST_F(SerialApiPty, MissingDeviceGivesNoHandle)
{
    TEnvironmentVariable com2("FLOWSCALE_COM2", "/dev/flowscale-no-such-port");
    EXPECT_FALSE(Api.Open("COM2"));
}

// A pseudo-terminal keeps no data bits nor parity enable (it forces CS8 and
// clears PARENB); what it keeps shows that the record reaches the line.
TEST_F(SerialApiPty, FramingReachesTheLine)
{
    TSerialHandle port = Api.Open("COM1");
    ASSERT_TRUE(port);
    TCommState state = State8N1();
    state.Parity = TCommState::MarkParity;
    state.StopBits = TCommState::TwoStopBits;
    ASSERT_TRUE(Api.SetState(port, state));
    EXPECT_EQ(LineSettings().c_cflag & (PARODD | CMSPAR | CSTOPB), PARODD | CMSPAR | CSTOPB);
    ASSERT_TRUE(Api.SetState(port, State8N1()));
    EXPECT_EQ(LineSettings().c_cflag & (PARODD | CMSPAR | CSTOPB), 0u);
}

TEST_F(SerialApiPty, SettingsAreRawLocalAndReadable)
{
    TSerialHandle port = Api.Open("COM1");
    ASSERT_TRUE(port);
    ASSERT_TRUE(Api.SetState(port, State8N1()));
    const termios tio = LineSettings();
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP | IGNBRK), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(SerialApiPty, FlowControlFollowsTheFlags)
{
    TSerialHandle port = Api.Open("COM1");
    ASSERT_TRUE(port);
    for (const auto& c : FlowControlCases) {
        TCommState state = State8N1();
        state.Flags |= c.Flags;
        ASSERT_TRUE(Api.SetState(port, state));
        const termios tio = LineSettings();
        EXPECT_EQ(tio.c_cflag & CRTSCTS, c.Cflag) << std::hex << c.Flags;
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), c.Iflag) << std::hex << c.Flags;
        EXPECT_EQ(tio.c_cc[VSTART], 0x11);
        EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
    }
}

TEST_F(SerialApiPty, StandardSpeedsUseTheirConstants)
{
    TSerialHandle port = Api.Open("COM1");
    ASSERT_TRUE(port);
    const std::pair<std::uint32_t, speed_t> speeds[] = {
        {110, B110},     {300, B300},     {600, B600},      {1200, B1200},
        {2400, B2400},   {4800, B4800},   {9600, B9600},    {19200, B19200},
        {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const auto& [baud, constant] : speeds) {
        ASSERT_TRUE(Api.SetState(port, State8N1(baud)));
        const termios tio = LineSettings();
        EXPECT_EQ(cfgetospeed(&tio), constant) << baud;
        EXPECT_EQ(tio.c_cflag & CSIZE, CS8) << baud;
    }
}

TEST_F(SerialApiPty, ReadTakesWhatIsQueuedUpToTheSize)
{
    TSerialHandle port = Api.Open("COM1");
    ASSERT_TRUE(port);
    ASSERT_TRUE(Api.SetState(port, State8N1()));
    ASSERT_TRUE(Api.SetTimeouts(port, {1, 0, 1, 0, 0}));
    char buffer[16] = {};
    std::uint32_t read = 99;
    EXPECT_TRUE(Api.Read(port, buffer, 4, read));
    EXPECT_EQ(read, 0u);

    Pty.Send("0123456789");
    std::string got;
    for (int i = 0; i < 2000 && got.size() < 10; ++i) {
        ASSERT_TRUE(Api.Read(port, buffer, 4, read));
        ASSERT_LE(read, 4u);
        got.append(buffer, read);
    }
    EXPECT_EQ(got, "0123456789");
}

// What the line held before the open was sent to nobody: the open drops
// it. The queue then counts what comes, without taking it.
TEST_F(SerialApiPty, OpenDropsWhatCameBeforeAndTheQueueCountsWhatComes)
{
    Pty.Send("early");
    ASSERT_EQ(Pty.AwaitQueued(5), 5u);
    TSerialHandle port = Api.Open("COM1");
    ASSERT_TRUE(port);
    EXPECT_EQ(Api.InputQueue(port), (TInputQueue{0, false}));

    Pty.Send("0123");
    for (int i = 0; i < 1000 && Api.InputQueue(port).Queued < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Api.InputQueue(port), (TInputQueue{4, false}));
    ASSERT_TRUE(Api.SetTimeouts(port, {1, 0, 1, 0, 0}));
    char buffer[16] = {};
    std::uint32_t read = 0;
    ASSERT_TRUE(Api.Read(port, buffer, sizeof buffer, read));
    EXPECT_EQ(std::string(buffer, read), "0123");
    EXPECT_EQ(Api.InputQueue(port), (TInputQueue{0, false}));

    Pty.HangUp();
    EXPECT_TRUE(Api.InputQueue(port).HungUp);
}

TEST_F(SerialApiPty, WriteNeverBlocks)
{
    TSerialHandle port = Api.Open("COM1");
    ASSERT_TRUE(port);
    ASSERT_TRUE(Api.SetState(port, State8N1()));
    std::uint32_t written = 0;
    ASSERT_TRUE(Api.Write(port, "T0W", 3, written));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(Pty.Receive(), "T0W");

    // Nobody drains the master: the line fills, and the write comes back short
    // or failed instead of waiting.
    const std::vector<char> flood(1 << 20, 'x');
    const bool ok = Api.Write(port, flood.data(), flood.size(), written);
    EXPECT_TRUE(!ok || written < flood.size());
}

TEST_F(SerialApiPty, HangUpMakesReadsEmptyAndWritesFail)
{
    TSerialHandle port = Api.Open("COM1");
    ASSERT_TRUE(port);
    ASSERT_TRUE(Api.SetTimeouts(port, {1, 0, 1, 0, 0}));
    Pty.HangUp();
    char buffer[4];
    std::uint32_t read = 99;
    Api.Read(port, buffer, sizeof buffer, read);
    EXPECT_EQ(read, 0u);
    std::uint32_t written = 99;
    EXPECT_FALSE(Api.Write(port, "T0W", 3, written));
    EXPECT_EQ(written, 0u);
}

} // namespace
