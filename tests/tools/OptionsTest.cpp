// The simulator's command line, parsed in process.

#include "tools/sim/Options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

TOptions Parse(const std::vector<const char*>& args)
{
    return TOptions::Parse(args);
}

// Why the arguments are refused, or "accepted".
std::string Refusal(const std::vector<const char*>& args)
{
    try {
        Parse(args);
        return "accepted";
    } catch (const TUsageError& error) {
        return error.what();
    }
}

TEST(SimOptions, NoneGivenIsAScaleThatAnswersAtOnce)
{
    EXPECT_EQ(Parse({}), TOptions{});
}

TEST(SimOptions, EachOptionSetsItsField)
{
    struct Case
    {
        std::vector<const char*> args;
        TOptions expected;
    };
    const std::vector<Case> cases{
        {{"--device", "/dev/ttyUSB0"}, {.Device = "/dev/ttyUSB0"}},
        {{"--link", "/tmp/scale"}, {.Link = "/tmp/scale"}},
        {{"--silent"}, {.Silent = true}},
        {{"--split"}, {.Split = true}},
        {{"--delay", "0"}, {.Delay = 0ms}},
        {{"--delay", "250"}, {.Delay = 250ms}},
        {{"--total", "41200000"}, {.Total = 0x41200000}},
        {{"--total", "c1200000"}, {.Total = 0xC1200000}},
        {{"--flow", "3F800000"}, {.Flow = 0x3F800000}},
        {{"--flow", "FFFFFFFF"}, {.Flow = 0xFFFFFFFF}},
        {{"--noise", "3"}, {.Noise = 3s}},
        {{"--interval", "1"}, {.Interval = 1ms}},
        {{"--log", "sim.log"}, {.Log = "sim.log"}},
        {{"--seed", "0"}, {.Seed = 0u}},
        {{"--seed", "7"}, {.Seed = 7u}},
        {{"--split", "--delay", "5", "--silent"}, {.Silent = true, .Split = true, .Delay = 5ms}},
        {{"--delay", "5", "--delay", "9"}, {.Delay = 9ms}}, // the last one holds
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.args), c.expected) << testing::PrintToString(c.args);
}

TEST(SimOptions, RefusesWhatItCannotRunWith)
{
    struct Case
    {
        std::vector<const char*> args;
        const char* message;
    };
    const std::vector<Case> cases{
        {{"--total", "4120000"}, "--total needs eight hex digits, such as 41200000"},
        {{"--total", "412000000"}, "--total needs eight hex digits, such as 41200000"},
        {{"--flow", "3F80000G"}, "--flow needs eight hex digits, such as 41200000"},
        {{"--flow", "0x3F8000"}, "--flow needs eight hex digits, such as 41200000"},
        {{"--delay", "-1"}, "--delay needs a whole number from 0"},
        {{"--delay", "1.5"}, "--delay needs a whole number from 0"},
        {{"--delay", ""}, "--delay needs a whole number from 0"},
        {{"--delay", "99999999999999999999"}, "--delay needs a whole number from 0"},
        {{"--interval", "0"}, "--interval needs a whole number from 1"},
        {{"--noise", "x"}, "--noise needs a whole number from 0"},
        {{"--seed", "-3"}, "--seed needs a whole number from 0"},
        {{"--bogus", "1"}, "unknown option: --bogus"},
        {{"--bogus"}, "unknown option or missing value: --bogus"},
        {{"--link"}, "unknown option or missing value: --link"},
        {{"--silent", "--log"}, "unknown option or missing value: --log"},
        {{"-s"}, "unknown option or missing value: -s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.args), c.message) << testing::PrintToString(c.args);
}

} // namespace
