// Takes a serial line and ends by exit() without closing it, as the monitor
// ends when Qt loses the display. A program of its own, since a forked test
// process would exit with the test program's threads and state.
//   serial_line_holder PORT            takes PORT and sets it raw at 4800 baud
//   serial_line_holder PORT TERMINAL   takes PORT, closes it, and opens
//                                      TERMINAL on the descriptor number it had
// Exit status 0 when it did so, 1 when it could not.
#include "platform/SerialApi.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return EXIT_FAILURE;
    TSerialApi api;
    TSerialHandle port = api.Open(argv[1]);
    if (!port)
        return EXIT_FAILURE;
    if (argc == 2) {
        TCommState state;
        state.BaudRate = 4800;
        state.Flags = TCommState::Binary | TCommState::DtrControlEnable;
        state.ByteSize = 8;
        std::exit(api.SetState(port, state) ? EXIT_SUCCESS : EXIT_FAILURE);
    }
    const int number = port.Fd();
    port.Close();
    const int terminal = open(argv[2], O_RDWR | O_NOCTTY);
    std::exit(terminal >= 0 && dup2(terminal, number) == number ? EXIT_SUCCESS : EXIT_FAILURE);
}
