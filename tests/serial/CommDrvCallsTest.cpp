// The component's calls to the platform, where a pseudo-terminal cannot show
// them: which calls are made, with which records, and when.
#include "FakeSerialApi.h"
#include "serial/CommDrv.h"

#include <functional>
#include <gmock/gmock.h>

using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

using TDriver = TCommPortDriver;

class CommDrvCalls : public ::testing::Test
{
protected:
    TFakeSerialApi Api;
    // Declared after Api, so the fake is built first and destroyed last, and is still alive when
    // the driver's destructor closes the port on it.
    TDriver Driver{nullptr, Api};
    std::vector<std::string> Chunks;  // what each event delivered
    std::vector<std::string> Buffers; // the whole receive buffer at each event
    std::vector<QObject*> Senders;

    void Listen()
    {
        QObject::connect(&Driver, &TDriver::OnReceiveData,
                         [this](QObject* sender, const void* data, std::int32_t size) {
                             const auto* bytes = static_cast<const char*>(data);
                             Senders.push_back(sender);
                             Chunks.emplace_back(bytes, size);
                             // Copies ComPortInBufSize bytes from the start of the delivered data,
                             // so each entry shows the driver's whole buffer, including bytes
                             // beyond this read.
                             Buffers.emplace_back(bytes, Driver.ComPortInBufSize());
                         });
    }

    // The timer's identifier is ignored, and the driver must answer 0.
    void Poll(std::uintptr_t timerId = 1)
    {
        TMessage msg{WM_TIMER, timerId, 42};
        Driver.PollWndProc(msg);
        EXPECT_EQ(msg.Result, 0);
    }
};

TEST_F(CommDrvCalls, OpenPortOpensAndAppliesOnce)
{
    ASSERT_TRUE(Driver.OpenPort());
    EXPECT_TRUE(Driver.PortOpen());
    EXPECT_THAT(Api.Opened, ElementsAre("COM2"));
    EXPECT_EQ(Api.States.size(), 1u);
    EXPECT_THAT(Api.QueueSizes, ElementsAre(std::make_pair(2048u, 2048u)));
    EXPECT_THAT(Api.Timeouts, ElementsAre(TCommTimeouts{1, 0, 1, 0, 0}));

    // Opening an open port returns true and makes no second open, state, queue or timeout call.
    EXPECT_TRUE(Driver.OpenPort());
    EXPECT_EQ(Api.Opened.size(), 1u);
    EXPECT_EQ(Api.States.size(), 1u);
    EXPECT_EQ(Api.QueueSizes.size(), 1u);
    EXPECT_EQ(Api.Timeouts.size(), 1u);
}

TEST_F(CommDrvCalls, RefusedOpenLeavesThePortClosedAndCanBeRetried)
{
    Api.RefuseOpen = true;
    EXPECT_FALSE(Driver.OpenPort());
    EXPECT_FALSE(Driver.PortOpen());
    EXPECT_TRUE(Api.States.empty());
    EXPECT_TRUE(Api.Timeouts.empty());

    Api.RefuseOpen = false;
    EXPECT_TRUE(Driver.OpenPort());
    // The refused attempt is recorded too, so the retry is the second open.
    EXPECT_EQ(Api.Opened.size(), 2u);
}

TEST_F(CommDrvCalls, PortNameFollowsComPortOnlyWhileClosed)
{
    Driver.SetComPort(TDriver::pnCOM3);
    ASSERT_TRUE(Driver.OpenPort());
    // Ignored while open: ComPort stays COM3, and reopening still uses COM3 until the port is
    // closed.
    Driver.SetComPort(TDriver::pnCOM1);
    EXPECT_EQ(Driver.ComPort(), TDriver::pnCOM3);
    Driver.ClosePort();
    ASSERT_TRUE(Driver.OpenPort());
    Driver.ClosePort();
    Driver.SetComPort(TDriver::pnCOM4);
    ASSERT_TRUE(Driver.OpenPort());
    EXPECT_THAT(Api.Opened, ElementsAre("COM3", "COM3", "COM4"));
}

TEST_F(CommDrvCalls, ClosePortClosesOnce)
{
    ASSERT_TRUE(Driver.OpenPort());
    Driver.ClosePort();
    EXPECT_FALSE(Driver.PortOpen());
    EXPECT_EQ(Api.Closed, 1);
    Driver.ClosePort();
    EXPECT_EQ(Api.Closed, 1);
}

TEST(CommDrvLifetime, ConstructorGivesItsOwnerAndItsValues)
{
    QObject owner;
    // The owner deletes the driver when it goes out of scope, so the test has no delete.
    auto* driver = new TDriver(&owner);
    EXPECT_EQ(driver->parent(), &owner);
    EXPECT_FALSE(driver->PortOpen());
    EXPECT_EQ(driver->ComPort(), TDriver::pnCOM2);
    EXPECT_EQ(driver->ComPortSpeed(), TDriver::br9600);
    EXPECT_EQ(driver->ComPortDataBits(), TDriver::db8BITS);
    EXPECT_EQ(driver->ComPortStopBits(), TDriver::sb1BITS);
    EXPECT_EQ(driver->ComPortParity(), TDriver::ptNONE);
    EXPECT_EQ(driver->ComPortHwHandshaking(), TDriver::hhNONE);
    EXPECT_EQ(driver->ComPortSwHandshaking(), TDriver::shNONE);
    EXPECT_EQ(driver->ComPortInBufSize(), 2048);
    EXPECT_EQ(driver->ComPortOutBufSize(), 2048);
    EXPECT_EQ(driver->ComPortPollingDelay(), 0);
}

TEST(CommDrvLifetime, DestructionClosesAnOpenPort)
{
    TFakeSerialApi api;
    {
        // A driver built on this fake reports its close here when it is destroyed.
        TDriver driver(nullptr, api);
        ASSERT_TRUE(driver.OpenPort());
    }
    EXPECT_EQ(api.Closed, 1);
}

// The settings record for the properties as the window sets them, and how
// each property changes it.
TCommState WindowState()
{
    // BaudRate 4800 matches the br4800 that the state test sets first; the other fields are the
    // record expected with nothing else changed.
    TCommState s;
    s.BaudRate = 4800;
    s.Flags = 0x11;
    s.ByteSize = 8;
    s.XonChar = 0x11;
    s.XoffChar = 0x13;
    return s;
}

struct TStateCase
{
    const char* Name;
    std::function<void(TDriver&)> Set;
    std::function<void(TCommState&)> Expect;
};

// Lets gtest print a case by its name.
void PrintTo(const TStateCase& c, std::ostream* out)
{
    *out << c.Name;
}

class CommDrvState : public CommDrvCalls, public ::testing::WithParamInterface<TStateCase>
{
};

TEST_P(CommDrvState, RecordFollowsTheProperties)
{
    // In 13 and out 16 are set first; cases that change the in size replace the 13.
    Driver.SetComPortSpeed(TDriver::br4800);
    Driver.SetComPortInBufSize(13);
    Driver.SetComPortOutBufSize(16);
    GetParam().Set(Driver);
    ASSERT_TRUE(Driver.OpenPort());
    TCommState expected = WindowState();
    GetParam().Expect(expected);
    ASSERT_EQ(Api.States.size(), 1u);
    EXPECT_EQ(Api.States[0], expected);
    // Read back from the driver because LargeBuffer and TinyBuffer change it: TinyBuffer expects
    // the queue sizes (3, 16).
    const std::uint32_t inBytes = Driver.ComPortInBufSize();
    EXPECT_THAT(Api.QueueSizes, ElementsAre(std::make_pair(inBytes, 16u)));
}

const TStateCase StateCases[] = {
    {"WindowSettings", [](TDriver&) {}, [](TCommState&) {}},
    {"RtsCts", [](TDriver& d) { d.SetComPortHwHandshaking(TDriver::hhRTSCTS); },
     [](TCommState& s) { s.Flags = 0x2015; }},
    {"XonXoff", [](TDriver& d) { d.SetComPortSwHandshaking(TDriver::shXONXOFF); },
     [](TCommState& s) { s.Flags = 0x311; }},
    {"BothHandshakes",
     [](TDriver& d) {
         d.SetComPortHwHandshaking(TDriver::hhRTSCTS);
         d.SetComPortSwHandshaking(TDriver::shXONXOFF);
     },
     [](TCommState& s) { s.Flags = 0x2315; }},
    {"FiveDataBits", [](TDriver& d) { d.SetComPortDataBits(TDriver::db5BITS); },
     [](TCommState& s) { s.ByteSize = 5; }},
    {"SevenDataBits", [](TDriver& d) { d.SetComPortDataBits(TDriver::db7BITS); },
     [](TCommState& s) { s.ByteSize = 7; }},
    // Parity is framed but never checked: the flags stay as they are.
    {"EvenParity", [](TDriver& d) { d.SetComPortParity(TDriver::ptEVEN); },
     [](TCommState& s) { s.Parity = 2; }},
    {"SpaceParity", [](TDriver& d) { d.SetComPortParity(TDriver::ptSPACE); },
     [](TCommState& s) { s.Parity = 4; }},
    {"OneAndAHalfStopBits", [](TDriver& d) { d.SetComPortStopBits(TDriver::sb1HALFBITS); },
     [](TCommState& s) { s.StopBits = 1; }},
    {"TwoStopBits", [](TDriver& d) { d.SetComPortStopBits(TDriver::sb2BITS); },
     [](TCommState& s) { s.StopBits = 2; }},
    // The buffer's size goes to the queue sizes alone.
    {"LargeBuffer", [](TDriver& d) { d.SetComPortInBufSize(2048); }, [](TCommState&) {}},
    {"TinyBuffer", [](TDriver& d) { d.SetComPortInBufSize(3); }, [](TCommState&) {}},
};

// Test names come from Name, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Cases, CommDrvState, ::testing::ValuesIn(StateCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CommDrvCalls, BaudRateComesFromTheTable)
{
    const std::uint32_t table[] = {110,   300,   600,   1200,  2400,  4800,  9600,
                                   14400, 19200, 38400, 56000, 57600, 115200};
    ASSERT_TRUE(Driver.OpenPort());
    // Ordinals 0 to br115200 map, in order, onto the 13 table entries; each setter call on an open
    // port applies a new record at once, so back() holds its rate.
    for (int i = 0; i <= TDriver::br115200; ++i) {
        Driver.SetComPortSpeed(static_cast<TDriver::TComPortBaudRate>(i));
        EXPECT_EQ(Api.States.back().BaudRate, table[i]) << "ordinal " << i;
    }
}

TEST_F(CommDrvCalls, LineSettersApplyOnlyWhileOpen)
{
    const std::function<void(TDriver&)> setters[] = {
        [](TDriver& d) { d.SetComPortSpeed(TDriver::br19200); },
        [](TDriver& d) { d.SetComPortDataBits(TDriver::db7BITS); },
        [](TDriver& d) { d.SetComPortStopBits(TDriver::sb2BITS); },
        [](TDriver& d) { d.SetComPortParity(TDriver::ptODD); },
        [](TDriver& d) { d.SetComPortHwHandshaking(TDriver::hhRTSCTS); },
        [](TDriver& d) { d.SetComPortSwHandshaking(TDriver::shXONXOFF); },
        [](TDriver& d) { d.SetComPortOutBufSize(16); },
        [](TDriver& d) { d.SetComPortInBufSize(13); },
    };
    for (const auto& set : setters)
        set(Driver);
    // While the port is closed, no setter reaches the platform.
    EXPECT_TRUE(Api.States.empty());
    EXPECT_TRUE(Api.QueueSizes.empty());

    ASSERT_TRUE(Driver.OpenPort());
    for (std::size_t i = 0; i < std::size(setters); ++i) {
        setters[i](Driver); // the same value again still applies
        // Open adds the first state and queue record, and each setter one more, so after setter i
        // there are i + 2.
        EXPECT_EQ(Api.States.size(), i + 2);
        EXPECT_EQ(Api.QueueSizes.size(), i + 2);
    }
    const TCommState& last = Api.States.back();
    EXPECT_EQ(last.BaudRate, 19200u);
    EXPECT_EQ(last.ByteSize, 7);
    EXPECT_EQ(last.StopBits, 2);
    // ptODD appears here as 1.
    EXPECT_EQ(last.Parity, 1);
    EXPECT_EQ(last.Flags, 0x2315u);
    // In 13 and out 16, from the last two setters.
    EXPECT_EQ(Api.QueueSizes.back(), std::make_pair(13u, 16u));
}

TEST_F(CommDrvCalls, EveryNonEmptyReadRaisesOneEvent)
{
    Listen();
    Driver.SetComPortInBufSize(13);
    ASSERT_TRUE(Driver.OpenPort());
    Api.Incoming = {"ABCDEFGHIJKLMNOPQRST", "", "xyz"};
    for (int i = 0; i < 5; ++i)
        Poll(static_cast<std::uintptr_t>(i)); // whatever the timer's identifier
    EXPECT_THAT(Chunks, ElementsAre("ABCDEFGHIJKLM", "NOPQRST", "xyz"));
    EXPECT_THAT(Senders, ElementsAre(&Driver, &Driver, &Driver));
    // 20 bytes with a 13-byte buffer give reads of 13 and 7; the empty third read raises no event;
    // each of the five polls reads with the full buffer size.
    EXPECT_THAT(Api.ReadSizes, ElementsAre(13u, 13u, 13u, 13u, 13u));
}

TEST_F(CommDrvCalls, BufferStartsZeroedAndKeepsBytesPastAShortRead)
{
    Listen();
    Driver.SetComPortInBufSize(8);
    ASSERT_TRUE(Driver.OpenPort());
    Api.Incoming = {"ABC", "ABCDEFGH", "xy"};
    Poll();
    Poll();
    Poll();
    // The buffer is zeroed at open; the 2-byte read overwrites only "AB", leaving "CDEFGH" from
    // the read before.
    EXPECT_THAT(Buffers, ElementsAre(std::string("ABC\0\0\0\0\0", 8), "ABCDEFGH", "xyCDEFGH"));
}

TEST_F(CommDrvCalls, InBufSizeSetterAlwaysReplacesTheBuffer)
{
    Listen();
    Driver.SetComPortInBufSize(8);
    ASSERT_TRUE(Driver.OpenPort());
    Api.Incoming = {"ABCDEFGH"};
    Poll();
    Driver.SetComPortInBufSize(8);
    Api.Incoming = {"xy"};
    Poll();
    ASSERT_EQ(Buffers.size(), 2u);
    // Setting the same size 8 again still gives a fresh zeroed buffer, so only "xy" remains.
    EXPECT_EQ(Buffers[1], std::string("xy\0\0\0\0\0\0", 8));
}

TEST_F(CommDrvCalls, ZeroSizedBufferReadsNothingAndRaisesNoEvent)
{
    Listen();
    Driver.SetComPortInBufSize(0);
    ASSERT_TRUE(Driver.OpenPort());
    Api.Incoming = {"ABC"};
    Poll();
    EXPECT_TRUE(Chunks.empty());
    // With a zero size no read is made at all, so "ABC" stays queued and a later 2-byte buffer
    // reads "AB".
    EXPECT_TRUE(Api.ReadSizes.empty());

    Driver.SetComPortInBufSize(2);
    Poll();
    EXPECT_THAT(Chunks, ElementsAre("AB"));
}

TEST_F(CommDrvCalls, UnconnectedEventDropsTheBytesRead)
{
    ASSERT_TRUE(Driver.OpenPort());
    Api.Incoming = {"dropped"};
    Poll();
    // The read still happens with no receiver connected, so the bytes are consumed and never seen
    // later.
    EXPECT_TRUE(Api.Incoming.empty());
    Listen();
    Api.Incoming = {"seen"};
    Poll();
    EXPECT_THAT(Chunks, ElementsAre("seen"));
}

// What the port holds is read at once, a buffer at a time.
TEST_F(CommDrvCalls, ReadQueuedReadsWhatIsQueuedNow)
{
    Listen();
    Driver.SetComPortInBufSize(13);
    // A closed port is not read, and an open port with nothing queued makes no read.
    Driver.ReadQueued(); // closed: nothing
    ASSERT_TRUE(Driver.OpenPort());
    Driver.ReadQueued(); // nothing queued
    EXPECT_TRUE(Api.ReadSizes.empty());

    Api.Incoming = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
    Driver.ReadQueued();
    // 26 queued bytes come in two full 13-byte reads, one event each.
    EXPECT_THAT(Chunks, ElementsAre("ABCDEFGHIJKLM", "NOPQRSTUVWXYZ"));
    Api.Incoming = {"xyz"};
    Driver.ReadQueued();
    EXPECT_THAT(Chunks, ElementsAre("ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "xyz"));
    EXPECT_THAT(Api.ReadSizes, ElementsAre(13u, 13u, 13u));
}

// The count taken before the reads bounds them: the queue is not asked again
// before each read, only once more after the last, for what comes next.
TEST_F(CommDrvCalls, ReadQueuedAsksTheQueueOnceBeforeItsReads)
{
    Listen();
    Driver.SetComPortInBufSize(4);
    ASSERT_TRUE(Driver.OpenPort());
    Api.Incoming = {"ABCDEFGHIJ"};
    // Reset after open, so only ReadQueued's own looks count: one before the reads of 4, 4 and 2
    // bytes, one after them.
    Api.QueueLooks = 0;
    Driver.ReadQueued();
    EXPECT_THAT(Chunks, ElementsAre("ABCD", "EFGH", "IJ"));
    EXPECT_EQ(Api.QueueLooks, 2);
}

// A handler that closes the port ends the reads.
TEST_F(CommDrvCalls, ReadQueuedStopsWhenTheHandlerClosesThePort)
{
    Listen();
    // Connected after Listen's handler, so the first chunk is recorded before the port closes; the
    // next read then does not happen.
    QObject::connect(&Driver, &TDriver::OnReceiveData, [this] { Driver.ClosePort(); });
    Driver.SetComPortInBufSize(4);
    ASSERT_TRUE(Driver.OpenPort());
    Api.Incoming = {"ABCDEFGH"};
    Driver.ReadQueued();
    EXPECT_THAT(Chunks, ElementsAre("ABCD"));
    EXPECT_FALSE(Driver.PortOpen());
}

TEST_F(CommDrvCalls, ClosedPortIsNotRead)
{
    Listen();
    Api.Incoming = {"ABC"};
    Poll();
    EXPECT_TRUE(Api.ReadSizes.empty());
    EXPECT_TRUE(Chunks.empty());
}

TEST_F(CommDrvCalls, OtherMessagesGetTheDefaultAnswerAndNoRead)
{
    ASSERT_TRUE(Driver.OpenPort());
    Api.Incoming = {"ABC"};
    // Any message other than WM_TIMER gets the answer 0 and no read.
    TMessage msg{WM_TIMER + 1, 1, 42};
    Driver.PollWndProc(msg);
    EXPECT_EQ(msg.Result, 0);
    EXPECT_TRUE(Api.ReadSizes.empty());
}

TEST_F(CommDrvCalls, WriteDataIsTrueOnlyForAWholeWrite)
{
    const char bytes[] = "T0W";
    EXPECT_FALSE(Driver.WriteData(bytes, 3)); // closed
    ASSERT_TRUE(Driver.OpenPort());
    EXPECT_TRUE(Driver.WriteData(bytes, 3));
    // A zero length writes an empty record and succeeds; negative lengths fail without any write.
    EXPECT_TRUE(Driver.WriteData(bytes, 0));
    EXPECT_FALSE(Driver.WriteData(bytes, -1));
    EXPECT_FALSE(Driver.WriteData(bytes, INT32_MIN));
    Api.WriteLimit = 2;
    // Only two of three bytes get through, so the short write fails.
    EXPECT_FALSE(Driver.WriteData(bytes, 3));
    Api.FailWrites = true;
    EXPECT_FALSE(Driver.WriteData(bytes, 1));
    // The failed write adds no record, so only three writes are listed.
    EXPECT_THAT(Api.Written, ElementsAre("T0W", "", "T0"));
}

} // namespace
