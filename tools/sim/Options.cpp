#include "tools/sim/Options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace {

long Number(std::string_view option, const char* text, long low)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low)
        throw TUsageError(std::string(option) + " needs a whole number from " +
                          std::to_string(low));
    return value;
}

std::uint32_t HexWord(std::string_view option, std::string_view text)
{
    if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != text.npos)
        throw TUsageError(std::string(option) + " needs eight hex digits, such as 41200000");
    return static_cast<std::uint32_t>(std::stoul(std::string(text), nullptr, 16));
}

} // namespace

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
        if (i + 1 >= args.size())
            throw TUsageError("unknown option or missing value: " + std::string(option));
        const char* value = args[++i];
        if (option == "--device")
            options.Device = value;
        else if (option == "--link")
            options.Link = value;
        else if (option == "--delay")
            options.Delay = std::chrono::milliseconds(Number(option, value, 0));
        else if (option == "--total")
            options.Total = HexWord(option, value);
        else if (option == "--flow")
            options.Flow = HexWord(option, value);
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
    return options;
}
