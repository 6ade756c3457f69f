/*
 * Turns the simulator's command line into a TOptions. Parse walks the arguments once: the three
 * flags take no value, and every other option reads the argument after it. It then refuses options
 * that contradict each other. Number checks whole numbers against a range. Word turns the values
 * of --total and --flow into the 32-bit word the scale sends, either as raw hex or as the bits of
 * a single-precision float. Each refusal is a TUsageError whose text names the option and what it
 * needs.
 */
#include "tools/sim/Options.h"

#include "tools/sim/Scale.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace {

// Reads all of text as a base-10 long. Leftover characters, an empty text, overflow or a value
// outside low..high all throw. The message is built from the bounds: low 1 with no high gives
// "needs a whole number from 1", and low 1, high 7 gives "from 1 to 7".
long Number(std::string_view option, const char* text, long low,
            std::optional<long> high = std::nullopt)
{
    char* end = nullptr;
    // strtol sets errno only on overflow, so errno is cleared first; otherwise an error left by an
    // earlier call would refuse a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // end == text catches a text with no digits at all, and *end != '\0' catches trailing text
    // such as "12ms".
    if (errno != 0 || end == text || *end != '\0' || value < low || (high && value > *high))
        throw TUsageError(std::string(option) + " needs a whole number from " +
                          std::to_string(low) + (high ? " to " + std::to_string(*high) : ""));
    return value;
}

// Eight hex digits, the four bytes of a word, most significant first.
std::optional<std::uint32_t> HexWord(std::string_view digits)
{
    std::uint32_t word = 0;
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, word, 16);
    // All eight digits must be read: "41200000" passes, while "4120" and "4120000x" fail on the
    // size or end check.
    if (digits.size() != 8 || error != std::errc() || end != last)
        return std::nullopt;
    return word;
}

// A decimal number as written by hand: digits with an optional point and sign.
std::optional<double> Decimal(std::string_view text)
{
    double value = 0.0;
    const char* last = text.data() + text.size();
    // With chars_format::fixed no exponent is read, so "1e3" stops at 'e' and the end check
    // refuses it.
    const auto [end, error] = std::from_chars(text.data(), last, value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

// A fixed value of the reply: "0x" and eight hex digits are its raw bytes; a
// decimal number is divided by `divisor` and sent as a single.
std::uint32_t Word(std::string_view option, std::string_view text, double divisor,
                   const char* example)
{
    // The word stays empty for any text that is neither valid hex nor a finite decimal that fits a
    // float, and that empty word leads to the single error below.
    std::optional<std::uint32_t> word;
    if (text.starts_with("0x")) {
        word = HexWord(text.substr(2));
    } else if (const auto value = Decimal(text)) {
        // --total uses divisor 1, so 10.5 is sent as the float 10.5, whose bits are 0x41280000.
        // --flow uses TScale::FlowFactor, so 250 t/h becomes 250 / 1125, about 0.2222.
        const double sent = *value / divisor;
        // Also refuses the "nan" and "inf" that from_chars reads.
        if (std::abs(sent) <= std::numeric_limits<float>::max())
            word = std::bit_cast<std::uint32_t>(static_cast<float>(sent));
    }
    if (!word)
        throw TUsageError(std::string(option) + " needs a decimal number such as " + example +
                          ", or 0x and eight hex digits such as 0x41200000");
    return *word;
}

} // namespace

// Printed as it stands by --help. The limits it gives must agree with Parse below (1 to 7 for
// --only) and with TDelivery::SplitGap (100 ms for --split).
const char* const TOptions::Help = R"(usage: flowscale-sim [OPTION]...
Plays a belt scale's terminal on a new pseudo-terminal, whose path it prints.
  --device PATH     talk on this serial device instead
  --link PATH       keep a symbolic link to the pseudo-terminal at PATH
  --silent          never answer
  --split           send each reply in two pieces, 100 ms apart
  --bursts MS       send each reply in two pieces MS ms apart, cut at random
  --paced           send each reply byte by byte at 4800 baud's pace
  --only N          send only the first N bytes of each reply, 1 to 7
  --extra N         send N random bytes more after each reply's eight
  --delay MS        answer MS milliseconds after the request
  --total T         a fixed total in t, such as 10.5, or raw 0x41280000
  --flow T/H        a fixed flow in t/h, sent as T/H / 1125, or raw 0x3F800000
  --noise SECONDS   send random bytes for the first SECONDS
  --early N         send N random bytes before anyone opens the line
  --interval MS     also send a reply every MS milliseconds, unasked
  --log FILE        write each request and reply with its time into FILE
  --seed N          seed the random bytes and --bursts' cuts, to repeat a run
  --help            show this text and exit
)";

// Repeating an option overwrites its earlier value. --help returns at once with only ShowHelp set,
// so options before it are dropped and those after it are never read.
TOptions TOptions::Parse(std::span<const char* const> args)
{
    TOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view option = args[i];
        if (option == "--silent") {
            options.Silent = true;
            continue;
        }
        if (option == "--split") {
            options.Split = true;
            continue;
        }
        if (option == "--paced") {
            options.Paced = true;
            continue;
        }
        if (option == "--help")
            return {.ShowHelp = true};
        // At this point the argument is not one of the flags, so it needs a value. When it is the
        // last argument, it may be unknown or missing its value, and the message names both cases.
        if (i + 1 >= args.size())
            throw TUsageError("unknown option or missing value: " + std::string(option));
        // The pre-increment consumes the value, so the loop goes on with the argument after it.
        const char* value = args[++i];
        if (option == "--device")
            options.Device = value;
        else if (option == "--link")
            options.Link = value;
        else if (option == "--bursts")
            options.Bursts = std::chrono::milliseconds(Number(option, value, 1));
        else if (option == "--only")
            options.Only = static_cast<std::size_t>(Number(option, value, 1, 7));
        else if (option == "--extra")
            options.Extra = static_cast<std::size_t>(Number(option, value, 1));
        else if (option == "--early")
            options.Early = static_cast<std::size_t>(Number(option, value, 1));
        else if (option == "--delay")
            options.Delay = std::chrono::milliseconds(Number(option, value, 0));
        else if (option == "--total")
            options.Total = Word(option, value, 1.0, "10.5");
        else if (option == "--flow")
            options.Flow = Word(option, value, TScale::FlowFactor, "250");
        else if (option == "--noise")
            options.Noise = std::chrono::seconds(Number(option, value, 0));
        else if (option == "--interval")
            options.Interval = std::chrono::milliseconds(Number(option, value, 1));
        else if (option == "--log")
            options.Log = value;
        else if (option == "--seed")
            options.Seed = static_cast<unsigned>(Number(option, value, 0));
        else
            throw TUsageError("unknown option: " + std::string(option));
    }
    // Each bool and has_value() counts as 0 or 1, so the sum is the number of delivery modes
    // given; --split with --paced sums to 2 and is refused.
    if (options.Split + options.Bursts.has_value() + options.Paced > 1)
        throw TUsageError("--split, --bursts and --paced each say how a reply is sent: give one");
    // Number refuses 0 for --extra, so Extra > 0 holds exactly when --extra was given.
    if (options.Only && options.Extra > 0)
        throw TUsageError("--only and --extra each say how long a reply is: give one");
    return options;
}
