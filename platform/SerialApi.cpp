#include "platform/SerialApi.h"

#include "platform/SerialLines.h"
#include "platform/SerialSpeed.h"
#include "platform/SerialTermios.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Raises or drops one modem line. Pseudo-terminals have none and refuse with
// ENOTTY, which does not matter to the caller.
void SetModemLine(int fd, int line, bool on)
{
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

} // namespace

TSerialHandle TSerialApi::Open(const std::string& portName)
{
    const int fd = open(DevicePath(portName).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    // The lock keeps out every other opener, root included; TIOCEXCL also
    // those that do not lock. The order matters: a refused opener must not
    // touch the holder's exclusive mode.
    termios found{};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || tcgetattr(fd, &found) != 0 ||
        !TSerialLines::Hold(fd, found)) {
        close(fd);
        return {};
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        TSerialLines::Release(fd);
        return {};
    }
    return TSerialHandle(*this, fd);
}

bool TSerialApi::SetState(const TSerialHandle& port, const TCommState& state)
{
    termios tio{};
    if (tcgetattr(port.Fd(), &tio) != 0)
        return false;
    tio = LineTermios(tio, state);
    bool applied = tcsetattr(port.Fd(), TCSANOW, &tio) == 0;
    if (applied && StandardSpeed(state.BaudRate) == B0)
        applied = SetArbitrarySpeed(port.Fd(), state.BaudRate);
    SetModemLine(port.Fd(), TIOCM_DTR, state.Flags & TCommState::DtrControlEnable);
    SetModemLine(port.Fd(), TIOCM_RTS, state.Flags & TCommState::RtsControlHandshake);
    return applied;
}

// The terminal driver sizes its queues itself.
bool TSerialApi::SetQueueSizes(const TSerialHandle& port, std::uint32_t, std::uint32_t)
{
    return static_cast<bool>(port);
}

// Kept with the handle for the reads; the interval time-out needs no form,
// since one read takes what is queued at once.
bool TSerialApi::SetTimeouts(TSerialHandle& port, const TCommTimeouts& timeouts)
{
    port.SetTimeouts(timeouts);
    return static_cast<bool>(port);
}

bool TSerialApi::Read(const TSerialHandle& port, void* buffer, std::uint32_t size,
                      std::uint32_t& read)
{
    read = 0;
    const TCommTimeouts& t = port.Timeouts();
    pollfd p{port.Fd(), POLLIN, 0};
    const int waited = poll(
        &p, 1, static_cast<int>(t.ReadTotalTimeoutConstant + t.ReadTotalTimeoutMultiplier * size));
    if (waited < 0)
        return errno == EINTR;
    if (waited == 0)
        return true;
    const ssize_t n = ::read(port.Fd(), buffer, size);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    read = static_cast<std::uint32_t>(n);
    return true;
}

bool TSerialApi::Write(const TSerialHandle& port, const void* data, std::uint32_t size,
                       std::uint32_t& written)
{
    written = 0;
    const ssize_t n = ::write(port.Fd(), data, size);
    if (n < 0)
        return false;
    written = static_cast<std::uint32_t>(n);
    return true;
}

void TSerialApi::Close(int descriptor)
{
    TSerialLines::Release(descriptor);
}

std::string TSerialApi::DevicePath(const std::string& portName)
{
    const char* configured = std::getenv(("FLOWSCALE_" + portName).c_str());
    if (configured != nullptr && *configured != '\0')
        return configured;
    const std::string_view prefix = "COM";
    int number = 0;
    const char* last = portName.data() + portName.size();
    if (!portName.starts_with(prefix) ||
        std::from_chars(portName.data() + prefix.size(), last, number).ptr != last || number < 1)
        return {};
    return "/dev/ttyS" + std::to_string(number - 1);
}
