// The terminal settings made from a settings record, field by field.
#include "platform/SerialTermios.h"

#include "support/CommStates.h"

#include <gmock/gmock.h>

namespace {

// Settings as a terminal in cooked mode has them, with framing bits set that
// the record must clear.
termios Cooked()
{
    termios tio{};
    tio.c_iflag = ICRNL | IXON | IXANY | INPCK | ISTRIP;
    tio.c_oflag = OPOST | ONLCR;
    // Seven data bits, odd parity, two stop bits and hardware flow control, so each case passes
    // only if LineTermios clears the bits the record does not ask for.
    tio.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
    tio.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    tio.c_cc[VMIN] = 1;
    // The output speed starts at 9600, so the rate test can see that a rate without a constant
    // leaves it unchanged, while the raw test sees State8N1's 4800.
    cfsetospeed(&tio, B9600);
    return tio;
}

// One row of the framing table: the record's byte size, parity and stop-bit codes, and the exact
// bits expected under the mask named in Expected's comment, so a stray bit such as PARODD with
// even parity fails.
struct TFramingCase
{
    const char* Name;
    std::uint8_t ByteSize;
    std::uint8_t Parity;
    std::uint8_t StopBits;
    tcflag_t Expected; // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const TFramingCase& c, std::ostream* out)
{
    *out << c.Name;
}

class SerialFraming : public ::testing::TestWithParam<TFramingCase>
{
};

TEST_P(SerialFraming, DataBitsParityAndStopBits)
{
    // Starts from the 8N1 record so that only the three framing fields differ between cases.
    TCommState state = State8N1();
    state.ByteSize = GetParam().ByteSize;
    state.Parity = GetParam().Parity;
    state.StopBits = GetParam().StopBits;
    const termios tio = LineTermios(Cooked(), state);
    // For SevenOddOne the masked bits must be exactly CS7, PARENB and PARODD; the CSTOPB that
    // Cooked set must be gone.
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

// Names each instance after its case, as in
// Cases/SerialFraming.DataBitsParityAndStopBits/SevenEvenOne.
INSTANTIATE_TEST_SUITE_P(Cases, SerialFraming, ::testing::ValuesIn(FramingCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SerialTermios, RawBytesWithTheReceiverOnAndModemStatusIgnored)
{
    const termios tio = LineTermios(Cooked(), State8N1());
    // CLOCAL ignores the modem status lines and CREAD turns the receiver on; both must be set
    // though Cooked had neither.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // VMIN and VTIME of zero make a read return at once with whatever bytes have arrived.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&tio), B4800);
    EXPECT_EQ(cfgetispeed(&tio), B4800);
}

TEST(SerialTermios, FlowControlFollowsTheFlags)
{
    // Each case adds flag bits to the 8N1 record and gives the CRTSCTS and IXON or IXOFF bits they
    // must produce; the flags are printed in hex on failure.
    for (const auto& c : FlowControlCases) {
        TCommState state = State8N1();
        state.Flags |= c.Flags;
        const termios tio = LineTermios(Cooked(), state);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, c.Cflag) << std::hex << c.Flags;
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), c.Iflag) << std::hex << c.Flags;
        // The start and stop characters must have these fixed values in every case, whether
        // software flow control is on or not.
        EXPECT_EQ(tio.c_cc[VSTART], 0x11);
        EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
    }
}

TEST(SerialTermios, RateWithoutAConstantLeavesTheSpeedToTheCaller)
{
    TCommState state = State8N1();
    for (const std::uint32_t baud : {14400u, 56000u}) {
        state.BaudRate = baud;
        // B0 means no constant exists for 14400 or 56000, so LineTermios keeps Cooked's B9600 and
        // the rate is set another way, as SerialSpeedTest checks.
        EXPECT_EQ(StandardSpeed(baud), B0);
        const termios tio = LineTermios(Cooked(), state);
        EXPECT_EQ(cfgetospeed(&tio), B9600);
    }
}

} // namespace
