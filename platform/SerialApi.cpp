// The serial backend in the order a port lives: open and lock, settings,
// read, write, give back and close. Only the arbitrary-rate speed lives apart
// (SerialSpeed.cpp), for its kernel header clashes with <termios.h>.
#include "platform/SerialApi.h"

#include "platform/SerialSpeed.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace {

// The lines that this process holds, each with the settings it had when it
// was taken, so that every way out of the process leaves it as it was found
// and free for the next opener. A signal handler reads this table, so it is
// of fixed size and read without allocating or locking. A descriptor of -1
// marks a free slot; the holder and the settings are written before the
// descriptor, so that whoever sees the descriptor sees them. A child forked
// by this process (a library starting a helper) inherits the table and the
// descriptors, but its end must leave the parent's lines alone.
struct THeldLine
{
    std::atomic<int> Descriptor = -1;
    pid_t Holder = 0;
    termios Found{};
};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

constinit std::array<THeldLine, TSerialApi::LineCapacity> Lines;

// Sets up the exit path and the signals' handlers, once; further below.
void GiveBackOnEveryEnd();

} // namespace

// ---- Open and lock --------------------------------------------------------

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

namespace {

// Records a descriptor just taken, exclusive, with the settings found on it;
// from the thread that opens and closes the lines. False, and nothing
// recorded, when the table is full. The first line held installs the
// handlers of the signals.
bool Hold(int descriptor, const termios& found)
{
    GiveBackOnEveryEnd();
    for (THeldLine& line : Lines) {
        if (line.Descriptor.load() < 0) {
            line.Holder = getpid();
            line.Found = found;
            line.Descriptor.store(descriptor);
            return true;
        }
    }
    return false;
}

// Gives back the line held on the descriptor; nothing for one not held. Defined
// with the rest of the giving back, further below.
void Release(int descriptor);

} // namespace

TSerialHandle TSerialApi::Open(const std::string& portName)
{
    const int fd = open(DevicePath(portName).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return TSerialHandle::Refused(errno);
    const auto refuse = [fd](int error) {
        close(fd);
        return TSerialHandle::Refused(error);
    };
    // The lock keeps out every other opener, root included; TIOCEXCL also
    // those that do not lock. The order matters: a refused opener must not
    // touch the holder's exclusive mode.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? EBUSY : errno);
    termios found{};
    if (tcgetattr(fd, &found) != 0)
        return refuse(errno);
    if (!Hold(fd, found))
        return refuse(EMFILE);
    if (ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        Release(fd);
        return TSerialHandle::Refused(error);
    }
    tcflush(fd, TCIFLUSH); // what waited on the line was sent to nobody
    return TSerialHandle(*this, fd);
}

TSerialHandle::TSerialHandle(TSerialApi& api, int descriptor) : Api(&api), Descriptor(descriptor) {}

TSerialHandle TSerialHandle::Refused(int error)
{
    TSerialHandle refused;
    refused.Cause = error;
    return refused;
}

TSerialHandle::TSerialHandle(TSerialHandle&& other) noexcept
    : Api(std::exchange(other.Api, nullptr)), Descriptor(std::exchange(other.Descriptor, -1)),
      Cause(other.Cause), PortTimeouts(other.PortTimeouts)
{
}

TSerialHandle& TSerialHandle::operator=(TSerialHandle&& other) noexcept
{
    if (this != &other) {
        Close();
        Api = std::exchange(other.Api, nullptr);
        Descriptor = std::exchange(other.Descriptor, -1);
        Cause = other.Cause;
        PortTimeouts = other.PortTimeouts;
    }
    return *this;
}

// ---- Settings -------------------------------------------------------------

static_assert(std::is_same_v<speed_t, std::uint32_t>, "the header names speed_t so");

std::uint32_t TSerialApi::StandardSpeed(std::uint32_t baudRate)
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

// Raises or drops one modem line. Pseudo-terminals have none and refuse with
// ENOTTY, which does not matter to the caller.
void SetModemLine(int fd, int line, bool on)
{
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

} // namespace

termios TSerialApi::LineTermios(termios tio, const TCommState& state)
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

// ---- Read -----------------------------------------------------------------

// A hung-up terminal refuses to count its queue, and a read of it finds
// nothing; any other queue that cannot be counted is taken as a full read
// while the descriptor is readable.
TInputQueue TSerialApi::InputQueue(const TSerialHandle& port)
{
    pollfd p{port.Fd(), POLLIN, 0};
    if (poll(&p, 1, 0) < 0)
        p.revents = 0;
    const bool hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    int queued = 0;
    if (ioctl(port.Fd(), FIONREAD, &queued) == 0)
        return {static_cast<std::size_t>(std::max(queued, 0)), hungUp};
    return {!hungUp && (p.revents & POLLIN) != 0 ? SIZE_MAX : 0, hungUp};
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

// ---- Write ----------------------------------------------------------------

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

// ---- Give back and close --------------------------------------------------

namespace {

// Puts the settings back and ends the exclusive mode before the slot is
// emptied, so that a signal between the two finds the line still to do or
// already done; whoever empties the slot closes the descriptor. Only calls
// that are safe in a signal handler.
void GiveBack(THeldLine& line)
{
    const int descriptor = line.Descriptor.load();
    if (descriptor < 0)
        return;
    tcsetattr(descriptor, TCSANOW, &line.Found);
    ioctl(descriptor, TIOCNXCL);
    if (line.Descriptor.exchange(-1) == descriptor)
        close(descriptor);
}

bool HeldHere(const THeldLine& line)
{
    return line.Descriptor.load() >= 0 && line.Holder == getpid();
}

// The lines of this process, not those of the parent it was forked from.
void GiveBackAll()
{
    for (THeldLine& line : Lines) {
        if (HeldHere(line))
            GiveBack(line);
    }
}

// The thread that gives the lines back as the process ends, and whether it
// is done. Another thread that ends the process meanwhile (exit_group would
// cut the giving back short) waits for it; the same thread, ending again from
// a signal handler, gives back itself, since it would wait for itself.
std::atomic<pid_t> EndingThread = 0;
std::atomic<bool> GivenBackAtEnd = false;
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

void GiveBackAtEnd()
{
    // Nothing to wait for either in a child that shares its parent's memory
    // until it execs (vfork), which must leave the parent's state alone.
    if (std::ranges::none_of(Lines, HeldHere))
        return;
    const pid_t self = gettid();
    pid_t none = 0;
    if (EndingThread.compare_exchange_strong(none, self) || none == self) {
        GiveBackAll();
        GivenBackAtEnd.store(true);
        return;
    }
    while (!GivenBackAtEnd.load())
        sched_yield();
}

// Nothing for a descriptor not held, such as one that the exit path has
// already given back, so that no descriptor is closed twice.
void Release(int descriptor)
{
    for (THeldLine& line : Lines) {
        if (line.Descriptor.load() == descriptor)
            GiveBack(line);
    }
}

// Every signal whose default action ends the process, but SIGKILL and
// SIGSTOP, which cannot be caught; the real-time signals are added at run time.
constexpr std::array EndingSignals{SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                   SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                   SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

void SetAction(int signal, void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void GiveBackAndEnd(int signal)
{
    const int saved = errno;
    GiveBackAll();
    SetAction(signal, SIG_DFL);
    // Blocked while this handler runs; delivered as it returns, with the
    // default action, so that the status and any core dump are what they
    // would have been.
    raise(signal);
    errno = saved;
}

// Only where the default action is in place: a signal that the program
// handles itself (SIGTERM in the monitor) or ignores (SIGPIPE, SIGQUIT in a
// background job) keeps that, and so does a sanitizer's report of a fault.
void HandleEndingSignal(int signal)
{
    struct sigaction current
    {
    };
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        SetAction(signal, GiveBackAndEnd);
}

void HandleEndingSignals()
{
    for (const int signal : EndingSignals)
        HandleEndingSignal(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        HandleEndingSignal(signal);
}

void GiveBackOnEveryEnd()
{
    [[maybe_unused]] static const bool once =
        (std::atexit(GiveBackAtEnd), std::at_quick_exit(GiveBackAtEnd), HandleEndingSignals(),
         true);
}

} // namespace

// The process's own end without exit handlers, from this program or from a
// library: Qt's Wayland plugin calls it from its event thread when the
// compositor goes away. Defined here, it stands in for the C library's for
// every caller in the process, so the lines are given back first. Safe in a
// signal handler and in a child between fork or vfork and exec, as the C
// library's.
extern "C" void _exit(int status)
{
    GiveBackAtEnd();
    for (;;)
        syscall(SYS_exit_group, status);
}

extern "C" void _Exit(int status) noexcept
{
    _exit(status);
}

void TSerialApi::Close(int descriptor)
{
    Release(descriptor);
}

TSerialHandle::~TSerialHandle()
{
    Close();
}

void TSerialHandle::Close()
{
    if (Descriptor >= 0)
        Api->Close(std::exchange(Descriptor, -1));
    Api = nullptr;
    PortTimeouts = {};
}
