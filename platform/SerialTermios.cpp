#include "platform/SerialTermios.h"

speed_t StandardSpeed(std::uint32_t baudRate)
{
    switch (baudRate) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

namespace {

tcflag_t CharacterSize(std::uint8_t byteSize)
{
    switch (byteSize) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

tcflag_t ParityFlags(std::uint8_t parity)
{
    switch (parity) {
    case TCommState::OddParity:
        return PARENB | PARODD;
    case TCommState::EvenParity:
        return PARENB;
    case TCommState::MarkParity:
        return PARENB | CMSPAR | PARODD;
    case TCommState::SpaceParity:
        return PARENB | CMSPAR;
    default:
        return 0;
    }
}

// One and a half stop bits has no POSIX form; it is sent as two. A receiver
// checks only the first stop bit, so the longer gap is always understood; and
// with 5 data bits the usual UARTs send exactly 1.5 for this setting.
tcflag_t StopFlags(std::uint8_t stopBits)
{
    return stopBits == TCommState::OneStopBit ? 0 : CSTOPB;
}

} // namespace

termios LineTermios(termios tio, const TCommState& state)
{
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | CharacterSize(state.ByteSize) | ParityFlags(state.Parity) |
                   StopFlags(state.StopBits);
    if (state.Flags & TCommState::OutxCtsFlow)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY); // parity is framed, never checked
    if (state.Flags & TCommState::OutX)
        tio.c_iflag |= IXON;
    if (state.Flags & TCommState::InX)
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = static_cast<cc_t>(state.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(state.XoffChar);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = StandardSpeed(state.BaudRate);
    if (speed != B0) {
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
    }
    return tio;
}
