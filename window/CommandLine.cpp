#include "window/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view Help = R"(Usage: flowscale [--help | --version | Qt options]

Shows the running total (t) and the flow (t/h) that a belt scale's terminal
reports over a serial line, polled once a second at 4800 baud, and raises an
alarm in the window when the terminal does not answer.

The ports COM1 to COM4 are these devices unless the variable names another:
  FLOWSCALE_COM1   /dev/ttyS0
  FLOWSCALE_COM2   /dev/ttyS1
  FLOWSCALE_COM3   /dev/ttyS2
  FLOWSCALE_COM4   /dev/ttyS3
The user needs read and write access to the device; on Debian that is
membership of the group dialout.

Qt's standard options are accepted, such as -platform NAME or -display NAME.
  --help      show this text and exit
  --version   show the version and exit
See flowscale(1).
)";

} // namespace

std::optional<int> AnswerHelpOrVersion(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fwrite(Help.data(), 1, Help.size(), stdout);
            return EXIT_SUCCESS;
        }
        if (argument == "--version") {
            std::puts("flowscale " FLOWSCALE_VERSION);
            return EXIT_SUCCESS;
        }
    }
    return std::nullopt;
}
