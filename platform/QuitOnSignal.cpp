#include "platform/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr std::array QuitSignals{SIGHUP, SIGINT, SIGTERM};
// Read and write ends of the pipe from the handler to the event loop.
int PipeEnds[2] = {-1, -1};

// How long the event loop has, from the first quit signal, to end the
// program; then the program ends itself. A loop that waits for a display
// server that does not answer (one stopped, or hung) never reads the pipe.
constexpr unsigned QuitGraceSeconds = 1;
std::atomic<bool> QuitOverdueArmed = false;
struct sigaction AlarmBefore
{
};

void OnQuitOverdue(int)
{
    _exit(EXIT_SUCCESS); // the serial lines are given back on the way
}

void ArmQuitOverdue()
{
    if (QuitOverdueArmed.exchange(true))
        return;
    struct sigaction action
    {
    };
    action.sa_handler = OnQuitOverdue;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &AlarmBefore);
    ::alarm(QuitGraceSeconds);
}

void DisarmQuitOverdue()
{
    if (!QuitOverdueArmed.exchange(false))
        return;
    ::alarm(0);
    ::sigaction(SIGALRM, &AlarmBefore, nullptr);
}

void OnSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(PipeEnds[1], &byte, 1);
    ArmQuitOverdue();
    errno = saved;
}

void SetHandlers(void (*quit)(int), void (*brokenPipe)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = quit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : QuitSignals)
        ::sigaction(signal, &action, nullptr);
    action.sa_handler = brokenPipe;
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace

TQuitOnSignal::TQuitOnSignal(QObject* parent) : QObject(parent)
{
    if (PipeEnds[0] >= 0)
        throw std::logic_error("TQuitOnSignal: only one instance at a time");
    if (::pipe2(PipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("TQuitOnSignal: cannot create its pipe");
    SetHandlers(OnSignal, SIG_IGN);
}

void TQuitOnSignal::Listen()
{
    Notifier = std::make_unique<QSocketNotifier>(PipeEnds[0], QSocketNotifier::Read);
    connect(Notifier.get(), &QSocketNotifier::activated, this, &TQuitOnSignal::Quit);
}

TQuitOnSignal::~TQuitOnSignal()
{
    SetHandlers(SIG_DFL, SIG_DFL);
    DisarmQuitOverdue();
    Notifier.reset(); // before the descriptor it watches goes
    for (int& end : PipeEnds) {
        ::close(end);
        end = -1;
    }
}

void TQuitOnSignal::Quit()
{
    char bytes[16];
    while (::read(PipeEnds[0], bytes, sizeof bytes) > 0) {
    }
    QCoreApplication::quit();
}
