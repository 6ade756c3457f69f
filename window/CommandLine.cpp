/*
 * Reads the monitor's command line before Qt starts. The constructor seeds the record path and the
 * days to keep with their defaults and keeps the program's name for Qt. Read then goes through the
 * arguments once: it takes the monitor's own options and copies Qt's known options, with their
 * values, into QtArguments. --help and --version print and set ExitStatus 0, and each refused
 * argument goes through Refuse, which sets 2. The closing null is added only when Read succeeds,
 * and QtArgumentCount subtracts it, so the count holds only while ExitStatus is empty.
 */
#include "window/CommandLine.h"

#include "record/Recorder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Printed ahead of Help on standard output, and by Refuse on standard error.
constexpr std::string_view Usage = "Usage: flowscale [--record FILE | --no-record] [--keep-days N]"
                                   " [Qt options]\n"
                                   "       flowscale --help | --version\n";

constexpr std::string_view Help = R"(
Shows the running total (t) and the flow (t/h) that a belt scale's terminal
reports over a serial line, polled once a second at 4800 baud, and raises an
alarm in the window when the terminal does not answer.

Every reading shown and every outage of the link are kept in a record, by
default $XDG_STATE_HOME/flowscale/record.sqlite3 (~/.local/state/...).
  --record FILE    keep the record in FILE instead
  --no-record      keep no record
  --keep-days N    keep the readings of the last N days, one summary a
                   minute for the time before (default 31)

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

// Qt's documented options of QGuiApplication, QApplication and the X11
// platform, with one dash or two, and whether each takes a value.
struct TQtOption
{
    std::string_view Name;
    bool TakesValue;
};
// Matched by exact name once the dashes are stripped. TakesValue makes Read copy the next argument
// too, so "-platform xcb" passes on both words.
constexpr std::array QtOptions{
    TQtOption{"platform", true},
    TQtOption{"platformpluginpath", true},
    TQtOption{"platformtheme", true},
    TQtOption{"plugin", true},
    TQtOption{"qwindowgeometry", true},
    TQtOption{"qwindowicon", true},
    TQtOption{"qwindowtitle", true},
    TQtOption{"reverse", false},
    TQtOption{"session", true},
    TQtOption{"style", true},
    TQtOption{"stylesheet", true},
    TQtOption{"widgetcount", false},
    TQtOption{"display", true},
    TQtOption{"geometry", true},
    TQtOption{"name", true},
    TQtOption{"title", true},
    TQtOption{"visual", true},
    TQtOption{"ncols", true},
    TQtOption{"cmap", false},
    TQtOption{"nograb", false},
    TQtOption{"dograb", false},
    TQtOption{"sync", false},
};
// Those that Qt also takes as -NAME=VALUE.
constexpr std::array QtJoinedOptions{std::string_view{"style="}, std::string_view{"stylesheet="},
                                     std::string_view{"qmljsdebugger="}};

// XDG_STATE_HOME counts only when it is an absolute path. Otherwise, including when it is empty,
// the record goes under $HOME/.local/state. With HOME unset the path starts at "/.local".
std::string DefaultRecordPath()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return std::string(state) + "/flowscale/record.sqlite3";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/state/flowscale/record.sqlite3";
}

// Strips "--" or "-" before matching, so "--display" and "-display" both find display. A joined
// form such as "-style=x" matches no name here.
const TQtOption* QtOption(std::string_view argument)
{
    if (!argument.starts_with('-'))
        return nullptr;
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    const auto found = std::find_if(QtOptions.begin(), QtOptions.end(),
                                    [&](const TQtOption& o) { return o.Name == argument; });
    return found == QtOptions.end() ? nullptr : &*found;
}

// Does not check the dash itself; Read tests starts_with('-') first. Matching is by prefix, so
// "--stylesheet=a.qss" passes as one argument, while "style=" cannot catch it because '=' must
// follow "style" at once.
bool IsJoinedQtOption(std::string_view argument)
{
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    return std::any_of(QtJoinedOptions.begin(), QtJoinedOptions.end(),
                       [&](std::string_view o) { return argument.starts_with(o); });
}

} // namespace

// QtArguments holds argv's own pointers, so it depends on argv staying alive.
TCommandLine::TCommandLine(int argc, char** argv)
    : RecordPath(DefaultRecordPath()), KeepDays(TRecorder::DefaultKeepDays)
{
    // A program started with no arguments at all has not even its name.
    if (argc > 0)
        QtArguments.push_back(argv[0]);
    // Only a command line the monitor runs with gets the terminating null; after a refusal, --help
    // or --version, the vector has none.
    if (Read(argc, argv))
        QtArguments.push_back(nullptr);
}

// Reads the arguments in turn; false when one of them ends the program.
bool TCommandLine::Read(int argc, char** argv)
{
    // Both are only noted while reading, so the contradiction is caught after all arguments,
    // whatever their order.
    bool record = false;
    bool noRecord = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // next is null for the last argument, which lets each option check its value without
        // reading past argc.
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        // Arguments are handled in order, so "--bogus --help" is refused with status 2 before
        // --help is reached.
        if (argument == "--help") {
            std::fwrite(Usage.data(), 1, Usage.size(), stdout);
            std::fwrite(Help.data(), 1, Help.size(), stdout);
            ExitStatus = EXIT_SUCCESS;
            return false;
        }
        if (argument == "--version") {
            std::puts("flowscale " FLOWSCALE_VERSION);
            ExitStatus = EXIT_SUCCESS;
            return false;
        }
        if (argument == "--no-record") {
            noRecord = true;
        } else if (argument == "--record" || argument == "--keep-days") {
            // An empty value is refused as well, for example --record "".
            if (!next || !*next)
                return Refuse(std::string(argument) + " needs a value");
            ++i;
            if (argument == "--record") {
                RecordPath = next;
                record = true;
                continue;
            }
            const std::string_view days = next;
            // from_chars writes straight into KeepDays. The range check then refuses 0 or 40000,
            // and the end check refuses trailing text such as "7d".
            const auto [end, error] = std::from_chars(days.begin(), days.end(), KeepDays);
            if (error != std::errc() || end != days.end() || KeepDays < 1 || KeepDays > 36500)
                return Refuse("--keep-days needs a whole number of days from 1 to 36500");
        } else if (const TQtOption* option = QtOption(argument)) {
            QtArguments.push_back(argv[i]);
            // Unlike --record, an empty next argument is passed on to Qt as the value.
            if (option->TakesValue && !next)
                return Refuse(std::string(argument) + " needs a value");
            if (option->TakesValue)
                QtArguments.push_back(argv[++i]);
        } else if (argument.starts_with('-') && IsJoinedQtOption(argument)) {
            QtArguments.push_back(argv[i]);
        } else {
            // Anything else is refused here, including a bare word without a dash.
            return Refuse("unknown option: " + std::string(argument));
        }
    }
    if (record && noRecord)
        return Refuse("--record and --no-record contradict each other: give one");
    // An empty RecordPath is what stands for --no-record from here on.
    if (noRecord)
        RecordPath.clear();
    return true;
}

// Returns false so that Read can end with `return Refuse(...)`. Status 2 marks a command line that
// was not understood, apart from the success of --help and --version.
bool TCommandLine::Refuse(const std::string& why)
{
    std::fprintf(stderr, "flowscale: %s\n", why.c_str());
    std::fwrite(Usage.data(), 1, Usage.size(), stderr);
    std::fputs("Try flowscale --help.\n", stderr);
    ExitStatus = 2;
    return false;
}
