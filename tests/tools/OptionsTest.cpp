// The simulator's command line, parsed in process.

#include "tools/sim/Options.h"

#include <cctype>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Lets the tables below pass brace lists of C strings; the arguments start at the first option,
// without the program's name, as the empty list in the first test shows.
TOptions Parse(const std::vector<const char*>& args)
{
    return TOptions::Parse(args);
}

// Why the arguments are refused, or "accepted".
std::string Refusal(const std::vector<const char*>& args)
{
    // Only TUsageError counts as a refusal; any other exception escapes and fails the test.
    try {
        Parse(args);
        return "accepted";
    } catch (const TUsageError& error) {
        return error.what();
    }
}

TEST(SimOptions, NoneGivenIsAScaleThatAnswersAtOnce)
{
    // The expected value is a value-initialised TOptions, so an empty command line must give
    // exactly the defaults the fields are declared with.
    EXPECT_EQ(Parse({}), TOptions{});
}

TEST(SimOptions, EachOptionSetsItsField)
{
    struct Case
    {
        std::vector<const char*> args;
        TOptions expected;
    };
    // Designated initialisers leave every field a case does not name at its default, so each case
    // also checks that its option sets nothing else. Decimal totals become the IEEE single of the
    // number, e.g. 10 gives 0x41200000. Decimal flows are first divided by 1125, so 1125 gives
    // 0x3F800000 (1.0) and 281.25 gives 0x3E800000 (0.25). Hex words go in unchanged. --help wins
    // even over an unknown option after it.
    const std::vector<Case> cases{
        {{"--device", "/dev/ttyUSB0"}, {.Device = "/dev/ttyUSB0"}},
        {{"--link", "/tmp/scale"}, {.Link = "/tmp/scale"}},
        {{"--silent"}, {.Silent = true}},
        {{"--split"}, {.Split = true}},
        {{"--bursts", "16"}, {.Bursts = 16ms}},
        {{"--paced"}, {.Paced = true}},
        {{"--delay", "0"}, {.Delay = 0ms}},
        {{"--delay", "250"}, {.Delay = 250ms}},
        {{"--total", "0x41200000"}, {.Total = 0x41200000}},
        {{"--total", "0xc1200000"}, {.Total = 0xC1200000}},
        {{"--flow", "0x3F800000"}, {.Flow = 0x3F800000}}, // as it stands, not divided
        {{"--flow", "0xFFFFFFFF"}, {.Flow = 0xFFFFFFFF}},
        {{"--total", "10"}, {.Total = 0x41200000}},
        {{"--total", "10.5"}, {.Total = 0x41280000}},
        {{"--total", "-10"}, {.Total = 0xC1200000}},
        {{"--total", "0"}, {.Total = 0x00000000}},
        {{"--total", "0.1"}, {.Total = 0x3DCCCCCD}},
        {{"--flow", "1125"}, {.Flow = 0x3F800000}}, // t/h divided by 1125
        {{"--flow", "281.25"}, {.Flow = 0x3E800000}},
        {{"--flow", "-2250.0"}, {.Flow = 0xC0000000}},
        {{"--help"}, {.ShowHelp = true}},
        {{"--delay", "5", "--help", "--bogus"}, {.ShowHelp = true}},
        {{"--only", "1"}, {.Only = 1u}},
        {{"--only", "7"}, {.Only = 7u}},
        {{"--extra", "12"}, {.Extra = 12u}},
        {{"--noise", "3"}, {.Noise = 3s}},
        {{"--early", "5"}, {.Early = 5u}},
        {{"--interval", "1"}, {.Interval = 1ms}},
        {{"--log", "sim.log"}, {.Log = "sim.log"}},
        {{"--seed", "0"}, {.Seed = 0u}},
        {{"--seed", "7"}, {.Seed = 7u}},
        {{"--split", "--delay", "5", "--silent"}, {.Silent = true, .Split = true, .Delay = 5ms}},
        {{"--delay", "5", "--delay", "9"}, {.Delay = 9ms}}, // the last one holds
    };
    // PrintToString of the argument vector names the failing case in the message.
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.args), c.expected) << testing::PrintToString(c.args);
}

TEST(SimOptions, RefusesWhatItCannotRunWith)
{
    const char* TotalRefused = "--total needs a decimal number such as 10.5, or 0x and eight hex "
                               "digits such as 0x41200000";
    const char* FlowRefused = "--flow needs a decimal number such as 250, or 0x and eight hex "
                              "digits such as 0x41200000";
    const char* Ways = "--split, --bursts and --paced each say how a reply is sent: give one";
    struct Case
    {
        std::vector<const char*> args;
        const char* message;
    };
    // The messages are compared whole, so a change to any refusal's wording must be made here too.
    // Hex needs a lower-case 0x and exactly eight hex digits. Decimals refuse a plus sign, a
    // comma, exponents, nan, inf and anything beyond a single's range. --split, --bursts and
    // --paced exclude one another, as do --only and --extra. An unknown option followed by a word
    // is named as unknown only. An option with nothing after it, known or not, gets "unknown
    // option or missing value".
    const std::vector<Case> cases{
        {{"--total", "0x4120000"}, TotalRefused},
        {{"--total", "0x412000000"}, TotalRefused},
        {{"--total", "0x-1200000"}, TotalRefused},
        {{"--total", "0X41200000"}, TotalRefused},
        {{"--total", "10,5"}, TotalRefused},
        {{"--total", "1e3"}, TotalRefused},
        {{"--total", "+10"}, TotalRefused},
        {{"--total", ""}, TotalRefused},
        {{"--total", "nan"}, TotalRefused},
        {{"--total", "inf"}, TotalRefused},
        {{"--total", "400000000000000000000000000000000000000"}, TotalRefused}, // beyond a single
        {{"--flow", "3F80000G"}, FlowRefused},
        {{"--flow", "0x3F8000"}, FlowRefused},
        {{"--flow", "250 t/h"}, FlowRefused},
        {{"--delay", "-1"}, "--delay needs a whole number from 0"},
        {{"--delay", "1.5"}, "--delay needs a whole number from 0"},
        {{"--delay", ""}, "--delay needs a whole number from 0"},
        {{"--delay", "99999999999999999999"}, "--delay needs a whole number from 0"},
        {{"--interval", "0"}, "--interval needs a whole number from 1"},
        {{"--bursts", "0"}, "--bursts needs a whole number from 1"},
        {{"--split", "--paced"}, Ways},
        {{"--bursts", "16", "--split"}, Ways},
        {{"--paced", "--bursts", "16"}, Ways},
        {{"--only", "0"}, "--only needs a whole number from 1 to 7"},
        {{"--only", "8"}, "--only needs a whole number from 1 to 7"},
        {{"--extra", "0"}, "--extra needs a whole number from 1"},
        {{"--only", "5", "--extra", "2"},
         "--only and --extra each say how long a reply is: give one"},
        {{"--early", "0"}, "--early needs a whole number from 1"},
        {{"--noise", "x"}, "--noise needs a whole number from 0"},
        {{"--seed", "-3"}, "--seed needs a whole number from 0"},
        {{"--bogus", "1"}, "unknown option: --bogus"},
        {{"--bogus"}, "unknown option or missing value: --bogus"},
        {{"--link"}, "unknown option or missing value: --link"},
        {{"--silent", "--log"}, "unknown option or missing value: --log"},
        {{"-s"}, "unknown option or missing value: -s"},
    };
    // Refusal returns "accepted" for arguments that parse, so a case the parser wrongly accepts
    // shows up as that word against the expected message.
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.args), c.message) << testing::PrintToString(c.args);
}

// Every option that --help names is one the parser knows, with its value.
TEST(SimOptions, HelpHasOneLineForEachOptionItKnows)
{
    const std::string help = TOptions::Help;
    std::size_t options = 0;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // Every line of the help, usage included, must fit within 79 characters.
        EXPECT_LE(line.size(), 79u) << line;
        // Lines starting with a space are option lines and must begin with two spaces and a double
        // dash.
        if (!line.starts_with(' '))
            continue; // the usage and what the program does
        EXPECT_TRUE(line.starts_with("  --")) << "one line for each option: " << line;
        ++options;
        std::istringstream words(line);
        std::string option;
        std::string value;
        words >> option >> value;
        // A second word starting with an upper-case letter is taken as the option's value
        // placeholder. The option is then parsed with the value 1, which every option that takes a
        // number accepts, since none of them needs more than 1.
        const bool takesValue =
            !value.empty() && std::isupper(static_cast<unsigned char>(value[0]));
        std::vector<const char*> args{option.c_str()};
        if (takesValue)
            args.push_back("1");
        EXPECT_EQ(Refusal(args), "accepted") << line;
    }
    // The trailing space keeps a longer option that merely starts with --help from passing for it.
    EXPECT_THAT(help, testing::HasSubstr("  --help "));
    // More than one option line is required, so a help text with no indented lines, where the loop
    // checks nothing, fails.
    EXPECT_GT(options, 1u) << "no option lines found";
}

} // namespace
