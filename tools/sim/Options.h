#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

using TDuration = std::chrono::nanoseconds;

// A command line the simulator cannot run with; what() says why.
class TUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the simulator's command line asks for.
struct TOptions
{
    static constexpr const char* Usage =
        "usage: flowscale-sim [--device PATH] [--link PATH] [--silent] "
        "[--split | --bursts MS | --paced] [--only N | --extra N] [--delay MS] [--total T] "
        "[--flow T/H] [--noise SECONDS] [--early N] [--interval MS] "
        "[--log FILE] [--seed N] [--help]";
    // What --help prints: one line for each option.
    static const char* const Help;

    // The arguments after the program's name; throws TUsageError. --total and
    // --flow become the words sent: a decimal value as a single (the flow in
    // t/h divided by the scale's factor), "0x" and eight hex digits as they stand.
    static TOptions Parse(std::span<const char* const> args);

    bool operator==(const TOptions&) const = default;

    // Every field has its default here, so that a caller names only the ones it sets.
    std::optional<std::string> Device{};
    std::optional<std::string> Link{};
    bool Silent = false;
    bool Split = false;
    std::optional<TDuration> Bursts{};
    bool Paced = false;
    std::optional<std::size_t> Only{}; // bytes of each reply sent
    std::size_t Extra = 0;             // random bytes sent after each reply
    TDuration Delay{};
    std::optional<std::uint32_t> Total{};
    std::optional<std::uint32_t> Flow{};
    TDuration Noise{};
    std::size_t Early = 0; // random bytes on the line before anyone opens it
    std::optional<TDuration> Interval{};
    std::optional<std::string> Log{};
    std::optional<unsigned> Seed{};
    bool ShowHelp = false;
};
