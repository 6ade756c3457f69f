// Speeds without a B constant, read back through the arbitrary-rate
// interface. Apart from the other serial tests: <asm/termbits.h> and
// <termios.h> cannot meet in one source.
#include "platform/SerialApi.h"
#include "support/EnvironmentVariable.h"
#include "support/PtyPair.h"

#include <asm/termbits.h>
#include <cstdlib>
#include <gmock/gmock.h>
#include <sys/ioctl.h>

namespace {

TEST(SerialSpeed, RatesWithoutAConstantAreSetExactly)
{
    TPtyPair pty;
    TEnvironmentVariable com1("FLOWSCALE_COM1", pty.SlavePath());
    TSerialApi api;
    TSerialHandle port = api.Open("COM1");
    ASSERT_TRUE(port);
    for (const std::uint32_t baud : {14400u, 56000u}) {
        TCommState state;
        state.BaudRate = baud;
        state.ByteSize = 8;
        ASSERT_TRUE(api.SetState(port, state)) << baud;
        termios2 tio{};
        ASSERT_EQ(ioctl(pty.Master(), TCGETS2, &tio), 0);
        EXPECT_EQ(tio.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER)) << baud;
        EXPECT_EQ(tio.c_ospeed, baud);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << baud;
    }
}

} // namespace
