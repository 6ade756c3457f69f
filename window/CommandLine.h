#pragma once

#include <optional>
#include <string>
#include <vector>

// The monitor's command line, read before anything of Qt is started: our
// options, and Qt's documented ones, which are handed on to Qt. --help and
// --version answer on standard output; anything else gives the usage on
// standard error. Neither needs a display nor touches a port.
class TCommandLine
{
public:
    TCommandLine(int argc, char** argv);

    // The status to exit with at once: after --help or --version, or a
    // command line that is not understood; empty when the monitor runs.
    std::optional<int> ExitStatus;
    // The record's file, empty with --no-record.
    std::string RecordPath;
    int KeepDays;
    // The program's name and Qt's options, for QApplication, which keeps
    // them for its lifetime; null at the end, as main's argv.
    std::vector<char*> QtArguments;
    int QtArgumentCount() const { return static_cast<int>(QtArguments.size()) - 1; }

private:
    bool Read(int argc, char** argv);
    bool Refuse(const std::string& why);
};
