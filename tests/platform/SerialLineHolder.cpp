// Takes a serial line and ends without closing it, as the monitor ends when
// Qt loses the display: by exit() under X11, by _exit() from the event
// thread of Qt's Wayland plugin. A program of its own, since a forked test
// process would exit with the test program's threads and state.
//   serial_line_holder ENDING PORT            takes PORT and sets it raw at 4800 baud
//   serial_line_holder ENDING PORT TERMINAL   takes PORT, closes it, and opens
//                                             TERMINAL on the descriptor number it had
// ENDING is how it ends: exit, quick_exit, _exit or _Exit from the main
// thread, the same with "thread-" before it from another thread, or
// "_exit-and-exit" for _exit from another thread and exit from the main
// thread at once.
// Exit status 0 when it did so, 1 when it could not.
#include "platform/SerialApi.h"

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using TEnding = void (*)(int);

const std::map<std::string, TEnding> Endings{
    {"exit", [](int status) { std::exit(status); }},
    {"quick_exit", [](int status) { std::quick_exit(status); }},
    {"_exit", [](int status) { _exit(status); }},
    {"_Exit", [](int status) { std::_Exit(status); }},
};

// Ends the process as ending names it.
[[noreturn]] void End(const std::string& ending, int status)
{
    const std::string thread = "thread-";
    if (ending == "_exit-and-exit") {
        std::thread([status] { _exit(status); }).detach();
        std::exit(status);
    }
    if (ending.starts_with(thread)) {
        std::thread(Endings.at(ending.substr(thread.size())), status).detach();
        for (;;)
            pause();
    }
    Endings.at(ending)(status);
    std::abort();
}

bool SetRaw(TSerialApi& api, const TSerialHandle& port)
{
    TCommState state;
    state.BaudRate = 4800;
    state.Flags = TCommState::Binary | TCommState::DtrControlEnable;
    state.ByteSize = 8;
    return api.SetState(port, state);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return EXIT_FAILURE;
    TSerialApi api;
    TSerialHandle port = api.Open(argv[2]);
    if (!port)
        return EXIT_FAILURE;
    if (argc == 3)
        End(argv[1], SetRaw(api, port) ? EXIT_SUCCESS : EXIT_FAILURE);
    const int number = port.Fd();
    port.Close();
    const int terminal = open(argv[3], O_RDWR | O_NOCTTY);
    End(argv[1], terminal >= 0 && dup2(terminal, number) == number ? EXIT_SUCCESS : EXIT_FAILURE);
}
