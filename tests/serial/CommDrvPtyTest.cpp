// The component on a real pseudo-terminal: the test holds the master side
// and plays the scale.
#include "platform/SerialApi.h"
#include "serial/CommDrv.h"
#include "support/EnvironmentVariable.h"
#include "support/EventLoop.h"
#include "support/PtyPair.h"

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using TDriver = TCommPortDriver;
using TClock = std::chrono::steady_clock;

// The line as the window sets it: 4800 baud, 8N1, a 13-byte buffer. Its quiet
// time is 20 ms; one byte takes 2.08 ms on the wire.
constexpr std::size_t BufSize = 13;
constexpr auto Quiet = 20ms;
constexpr auto CharTime = 2083us;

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

class CommDrvPty : public ::testing::Test
{
protected:
    TPtyPair Pty;
    TEnvironmentVariable Com1{"FLOWSCALE_COM1", Pty.SlavePath()};
    TCountingSerialApi Api;
    TDriver Driver{nullptr, Api};
    std::vector<std::string> Chunks;
    std::vector<std::string> Buffers; // the whole receive buffer at each event
    std::vector<TClock::time_point> ChunkTimes;
    std::atomic<std::size_t> Delivered{0}; // bytes, for a writer thread

    void SetUp() override
    {
        // As the window sets it.
        Driver.SetComPort(TDriver::pnCOM1);
        Driver.SetComPortSpeed(TDriver::br4800);
        Driver.SetComPortInBufSize(BufSize);
        Driver.SetComPortOutBufSize(16);
        QObject::connect(&Driver, &TDriver::OnReceiveData,
                         [this](QObject*, const void* data, std::int32_t size) {
                             const auto* bytes = static_cast<const char*>(data);
                             Chunks.emplace_back(bytes, size);
                             Buffers.emplace_back(bytes, Driver.ComPortInBufSize());
                             ChunkTimes.push_back(TClock::now());
                             Delivered += static_cast<std::size_t>(size);
                         });
    }

    void Poll()
    {
        TMessage msg{WM_TIMER, 1, 0};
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
    TEnvironmentVariable com2("FLOWSCALE_COM2", "/dev/flowscale-no-such-port");
    Driver.SetComPort(TDriver::pnCOM2);
    EXPECT_FALSE(Driver.OpenPort());
    EXPECT_FALSE(Driver.PortOpen());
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
    // One event for each read that returned bytes (that an empty read raises
    // none, the call-level tests show with a scripted empty read).
    EXPECT_EQ(Api.NonEmptyReads, static_cast<int>(Chunks.size()));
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
    QTimer reference; // of the poll timer's shortest period
    reference.setTimerType(Qt::PreciseTimer);
    QObject::connect(&reference, &QTimer::timeout, [&] { ++seen; });
    reference.start(TReadGate::ShortestPeriod);
    RunUntil([&] { return seen >= 20; });
    EXPECT_EQ(Api.Reads, 0);
    EXPECT_FALSE(Driver.findChild<QTimer*>()->isActive()); // no wait armed

    Pty.Send("T0W");
    RunUntil([&] { return !Chunks.empty(); });
    EXPECT_THAT(Chunks, ::testing::ElementsAre("T0W"));
}

// One write of the far end at its offset from the start, and when its bytes
// reached the port: written no sooner than Began, queued (or read) by Arrived.
struct TPiece
{
    TClock::duration Offset;
    std::string Bytes;
    TClock::time_point Began{};
    TClock::time_point Arrived{};
};

// The far end on a thread of its own: each piece at its time.
void PlayPieces(TPtyPair& pty, std::vector<TPiece>& pieces,
                const std::atomic<std::size_t>& delivered)
{
    const TClock::time_point start = TClock::now();
    std::size_t written = 0;
    for (TPiece& piece : pieces) {
        std::this_thread::sleep_until(start + piece.Offset);
        piece.Began = TClock::now();
        pty.Send(piece.Bytes);
        written += piece.Bytes.size();
        const TClock::time_point giveUp = TClock::now() + 1s;
        while (pty.Queued() + delivered < written && TClock::now() < giveUp)
            std::this_thread::sleep_for(50us);
        piece.Arrived = TClock::now();
    }
}

// Reply `index`: eight bytes of its own.
std::string WireReply(int index)
{
    std::string reply = "ABCDEFGH";
    for (char& c : reply)
        c = static_cast<char>(c + 8 * index);
    return reply;
}

using TCut =
    std::vector<std::pair<std::size_t, TClock::duration>>; // piece size, offset in the reply

// `count` replies 300 ms apart, each cut as given.
std::vector<TPiece> Replies(int count, const TCut& cut)
{
    std::vector<TPiece> pieces;
    for (int r = 0; r < count; ++r) {
        const std::string reply = WireReply(r);
        std::size_t from = 0;
        for (const auto& [size, offset] : cut) {
            pieces.push_back({r * 300ms + offset, reply.substr(from, size)});
            from += size;
        }
    }
    return pieces;
}

TCut BytePaced()
{
    TCut cut;
    for (int i = 0; i < 8; ++i)
        cut.emplace_back(1, i * CharTime);
    return cut;
}

// Judges the chunks by the recorded times: pieces that came within the quiet
// time are read together (unless a read was full), pieces written 90 ms or
// more apart are read apart, and every byte comes once, in order. A late
// writer only makes gaps longer, and it is the recorded gap that counts.
void ExpectChunking(const std::vector<TPiece>& pieces, const std::vector<std::string>& chunks)
{
    std::string sent, got;
    for (const TPiece& p : pieces)
        sent += p.Bytes;
    std::vector<std::size_t> chunkOf; // of every byte
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        got += chunks[c];
        chunkOf.insert(chunkOf.end(), chunks[c].size(), c);
    }
    ASSERT_EQ(got, sent);
    std::size_t next = 0; // the first byte of the next piece
    for (std::size_t p = 0; p + 1 < pieces.size(); ++p) {
        next += pieces[p].Bytes.size();
        const std::size_t before = chunkOf[next - 1], after = chunkOf[next];
        const bool cameWithin = pieces[p + 1].Arrived - pieces[p].Began < Quiet - 1ms;
        if (cameWithin && chunks[before].size() < BufSize) {
            EXPECT_EQ(before, after) << "pieces " << p << " and " << p + 1 << " read apart";
        }
        if (pieces[p + 1].Began - pieces[p].Arrived >= 90ms) {
            EXPECT_NE(before, after) << "pieces " << p << " and " << p + 1 << " read together";
        }
    }
}

// Replies as real adapters hand them over: byte by byte, in two 16 ms bursts,
// in pairs one USB frame apart, and a reply in two pieces a real gap apart.
// The component's own poll timer reads them.
TEST_F(CommDrvPty, RepliesAtWireTimingsAreReadAsTheirGapsSay)
{
    struct TCase
    {
        const char* Name;
        std::vector<TPiece> Pieces;
    };
    std::vector<TCase> cases = {
        {"byte-paced", Replies(3, BytePaced())},
        {"16 ms bursts cut after 3", Replies(2, {{3, 0ms}, {5, 16ms}})},
        {"16 ms bursts cut after 6", Replies(2, {{6, 0ms}, {2, 16ms}})},
        {"pairs", Replies(2, {{2, 0ms}, {2, 2 * CharTime}, {2, 4 * CharTime}, {2, 6 * CharTime}})},
        {"100 ms split", Replies(2, {{5, 0ms}, {3, 100ms}})},
    };
    ASSERT_TRUE(Driver.OpenPort());
    for (TCase& c : cases) {
        Chunks.clear();
        Delivered = 0;
        std::size_t total = 0;
        for (const TPiece& p : c.Pieces)
            total += p.Bytes.size();
        std::thread writer(PlayPieces, std::ref(Pty), std::ref(c.Pieces), std::cref(Delivered));
        RunUntil([&] { return Delivered == total; });
        writer.join();
        SCOPED_TRACE(c.Name);
        ExpectChunking(c.Pieces, Chunks);
    }
}

// A byte every character time for 300 ms: read in full reads while it runs.
TEST_F(CommDrvPty, StreamThatNeverGoesQuietIsReadWhileItRuns)
{
    std::vector<TPiece> stream;
    for (int i = 0; i < 144; ++i)
        stream.push_back({i * CharTime, std::string(1, static_cast<char>('!' + i % 90))});
    ASSERT_TRUE(Driver.OpenPort());
    std::thread writer(PlayPieces, std::ref(Pty), std::ref(stream), std::cref(Delivered));
    RunUntil([&] { return Delivered == stream.size(); });
    writer.join();
    ExpectChunking(stream, Chunks);
    ASSERT_FALSE(ChunkTimes.empty());
    EXPECT_LT(ChunkTimes.front(), stream.back().Began);
}

// After a hang-up the port stays open, and the poll timer neither reads nor
// wakes: the event loop wakes for a reference timer alone.
TEST_F(CommDrvPty, HangUpLeavesThePortOpenAndCostsNoPolls)
{
    ASSERT_TRUE(Driver.OpenPort());
    Pty.HangUp();
    EXPECT_FALSE(Driver.WriteData("T0W", 3));

    constexpr int ticks = 20;
    int seen = 0;
    QTimer reference; // of the poll timer's shortest period
    reference.setTimerType(Qt::PreciseTimer);
    QObject::connect(&reference, &QTimer::timeout, [&] { ++seen; });
    reference.start(TReadGate::ShortestPeriod);
    const int wakeUps = RunCountingWakeUps([&] { return seen >= ticks; });
    ASSERT_GE(seen, ticks);
    EXPECT_LE(wakeUps, 2 * ticks + 10);
    EXPECT_EQ(Api.Reads, 0);
    EXPECT_FALSE(Driver.findChild<QTimer*>()->isActive()); // no wait armed
    EXPECT_TRUE(Driver.PortOpen());
    EXPECT_TRUE(Chunks.empty());
}

TEST_F(CommDrvPty, ComPortSetWhileOpenIsIgnored)
{
    TPtyPair other;
    TEnvironmentVariable com3("FLOWSCALE_COM3", other.SlavePath());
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
