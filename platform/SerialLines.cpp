#include "platform/SerialLines.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// One held line; a descriptor of -1 marks a free slot. The settings are
// written before the descriptor, so that whoever sees the descriptor sees them.
struct THeldLine
{
    std::atomic<int> Descriptor = -1;
    termios Found{};
};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

constinit std::array<THeldLine, TSerialLines::Capacity> Lines;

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

void GiveBackAll()
{
    for (THeldLine& line : Lines)
        GiveBack(line);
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

// The exit path and the signals' handlers, set up with the first line held.
void GiveBackOnEveryEnd()
{
    [[maybe_unused]] static const bool once =
        (std::atexit(GiveBackAll), HandleEndingSignals(), true);
}

} // namespace

bool TSerialLines::Hold(int descriptor, const termios& found)
{
    GiveBackOnEveryEnd();
    for (THeldLine& line : Lines) {
        if (line.Descriptor.load() < 0) {
            line.Found = found;
            line.Descriptor.store(descriptor);
            return true;
        }
    }
    return false;
}

void TSerialLines::Release(int descriptor)
{
    for (THeldLine& line : Lines) {
        if (line.Descriptor.load() == descriptor)
            GiveBack(line);
    }
}
