/*
 * Feeds TCommandLine table-driven argument vectors and checks three things: which options it keeps
 * as its own, which it passes on to Qt, and which make it stop at once with a status. Each case
 * sets XDG_STATE_HOME so that the default record path is fixed. A refused line must print its
 * usage on standard error only. Two separate tests cover the fallback to HOME and an argv with no
 * program name.
 */
#include "window/CommandLine.h"

#include "support/EnvironmentVariable.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// A command line and what comes of it: the status it ends with at once (or
// none: the monitor runs), the record, the kept days and what Qt is given.
struct TCommandLineCase
{
    const char* Name;
    std::vector<std::string> Arguments;
    // Empty means the monitor goes on to run. 0 is an early clean end, as for help or version. 2
    // is a refused line.
    std::optional<int> ExitStatus;
    // These defaults follow from XDG_STATE_HOME=/state as set in the test. An empty path is what
    // --no-record yields.
    std::string RecordPath = "/state/flowscale/record.sqlite3";
    int KeepDays = 31;
    std::vector<std::string> QtArguments = {};
};

class CommandLine : public ::testing::TestWithParam<TCommandLineCase>
{
};

TEST_P(CommandLine, IsReadAsOursOrQtsOrRefused)
{
    const TCommandLineCase& c = GetParam();
    const TEnvironmentVariable state("XDG_STATE_HOME", "/state");
    // argv[0] is the program name, as in a real command line, so the cases list only the arguments
    // after it.
    std::vector<std::string> arguments{"flowscale"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // The trailing null matches main's argv, where argv[argc] is null.
    argv.push_back(nullptr);

    // Capturing wraps the construction alone, because the constructor itself prints help, version
    // or usage.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const TCommandLine line(static_cast<int>(arguments.size()), argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(line.ExitStatus, c.ExitStatus);
    if (c.ExitStatus == 2) {
        EXPECT_TRUE(out.empty());
        EXPECT_NE(err.find("\nUsage: flowscale "), std::string::npos) << err;
        return;
    }
    // Any status other than 2, including a run, must leave standard error empty.
    EXPECT_TRUE(err.empty()) << err;
    if (c.ExitStatus)
        return;
    EXPECT_EQ(line.RecordPath, c.RecordPath);
    EXPECT_EQ(line.KeepDays, c.KeepDays);
    // QtArguments keeps the program name first and a null last, like argv. The slice between them
    // is what Qt receives, and the count includes the name but not the null.
    std::vector<std::string> qt(line.QtArguments.begin() + 1, line.QtArguments.end() - 1);
    EXPECT_EQ(qt, c.QtArguments);
    EXPECT_EQ(line.QtArguments.back(), nullptr);
    EXPECT_EQ(line.QtArgumentCount(), static_cast<int>(qt.size()) + 1);
}

// In QtOptionsValueThatLooksLikeOurs, the word after a Qt option is taken as that option's value
// even when it reads like one of ours. -platform=xcb is refused because that option is taken only
// with a separate value.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        TCommandLineCase{"None", {}, std::nullopt}, TCommandLineCase{"Help", {"--help"}, 0},
        TCommandLineCase{"VersionAfterQtsOption", {"-platform", "xcb", "--version"}, 0},
        TCommandLineCase{
            "Record", {"--record", "/srv/belt.sqlite3"}, std::nullopt, "/srv/belt.sqlite3"},
        TCommandLineCase{"NoRecord", {"--no-record"}, std::nullopt, ""},
        TCommandLineCase{"KeepDays",
                         {"--keep-days", "365"},
                         std::nullopt,
                         "/state/flowscale/record.sqlite3",
                         365},
        TCommandLineCase{"QtsOptionsWithTheirValues",
                         {"-platform", "offscreen", "--record", "r", "-display", ":1", "-reverse",
                          "--style", "fusion", "-stylesheet=a.qss", "-qwindowgeometry",
                          "470x186+0+0", "-nograb", "-name", "scale"},
                         std::nullopt,
                         "r",
                         31,
                         {"-platform", "offscreen", "-display", ":1", "-reverse", "--style",
                          "fusion", "-stylesheet=a.qss", "-qwindowgeometry", "470x186+0+0",
                          "-nograb", "-name", "scale"}},
        TCommandLineCase{"QtOptionsValueThatLooksLikeOurs",
                         {"-qwindowtitle", "--no-record"},
                         std::nullopt,
                         "/state/flowscale/record.sqlite3",
                         31,
                         {"-qwindowtitle", "--no-record"}},
        TCommandLineCase{"Unknown", {"--bogus"}, 2},
        TCommandLineCase{"Misspelt", {"--recrod", "r"}, 2},
        TCommandLineCase{"Argument", {"record.sqlite3"}, 2},
        TCommandLineCase{"RecordWithoutFile", {"--record"}, 2},
        TCommandLineCase{"RecordEmpty", {"--record", ""}, 2},
        TCommandLineCase{"BothRecordAndNoRecord", {"--record", "r", "--no-record"}, 2},
        TCommandLineCase{"KeepDaysZero", {"--keep-days", "0"}, 2},
        TCommandLineCase{"KeepDaysNotANumber", {"--keep-days", "31d"}, 2},
        TCommandLineCase{"QtOptionWithoutItsValue", {"-platform"}, 2},
        TCommandLineCase{"QtOptionJoinedThatQtDoesNotJoin", {"-platform=xcb"}, 2},
        TCommandLineCase{"UnknownBeforeHelp", {"--bogus", "--help"}, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CommandLineRecord, DefaultsToTheHomesStateFolder)
{
    // An empty XDG_STATE_HOME counts as unset, so the path falls back to HOME's .local/state.
    const TEnvironmentVariable state("XDG_STATE_HOME", "");
    const TEnvironmentVariable home("HOME", "/home/operator");
    char program[] = "flowscale";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(TCommandLine(1, argv).RecordPath,
              "/home/operator/.local/state/flowscale/record.sqlite3");
}

TEST(CommandLineRecord, WithoutEvenTheProgramsNameGivesQtNone)
{
    // With argc 0 and only the terminating null, Qt still gets a null-terminated vector, and its
    // count is 0.
    char* argv[] = {nullptr};
    const TCommandLine line(0, argv);
    EXPECT_FALSE(line.ExitStatus);
    EXPECT_EQ(line.QtArgumentCount(), 0);
    EXPECT_EQ(line.QtArguments, std::vector<char*>{nullptr});
}

} // namespace
