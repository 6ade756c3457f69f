#include "platform/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr std::array QuitSignals{SIGHUP, SIGINT, SIGTERM};
// Read and write ends of the pipe from the handler to the event loop.
int PipeEnds[2] = {-1, -1};

void OnSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(PipeEnds[1], &byte, 1);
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
