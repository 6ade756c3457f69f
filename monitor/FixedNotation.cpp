#include "monitor/FixedNotation.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

using TWide = unsigned __int128;

constexpr std::size_t FieldWidth = 8;
constexpr std::size_t MaxSignificantDigits = 18;
constexpr TWide ScientificFrom = 1'000'000'000'000'000'000ULL; // 10^18

// A finite single taken apart: magnitude = Significand * 2^Exponent.
struct TParts
{
    bool Negative;
    std::uint32_t Significand;
    int Exponent;
};

TParts Split(std::uint32_t bits)
{
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const std::uint32_t fraction = bits & 0x7FFFFF;
    if (biased == 0)
        return {negative, fraction, -149};
    return {negative, fraction | 0x800000, static_cast<int>(biased) - 150};
}

std::string Digits(TWide value)
{
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// Spaces on the left up to the field width, counted in characters, not bytes.
std::string RightAligned(std::string text)
{
    const auto characters =
        static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    if (characters < FieldWidth)
        text.insert(0, FieldWidth - characters, ' ');
    return text;
}

// The magnitude in thousandths, rounded half away from zero.
TWide Thousandths(const TParts& parts)
{
    const TWide scaled = static_cast<TWide>(parts.Significand) * 1000;
    if (parts.Exponent >= 0)
        return scaled << parts.Exponent;
    const int shift = -parts.Exponent;
    // scaled is below 2^34, so from a shift of 35 on the quotient is below one half.
    if (shift >= 35)
        return 0;
    return (scaled + (TWide{1} << (shift - 1))) >> shift;
}

std::string Fixed(bool negative, TWide thousandths, std::string_view separator)
{
    std::string fraction = Digits(thousandths % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    std::string text = negative && thousandths != 0 ? "-" : "";
    text += Digits(thousandths / 1000);
    text += separator;
    text += fraction;
    return text;
}

// An integer of 10^18 or more: at most 18 significant digits, rounded half
// away from zero, trailing zeros dropped.
std::string Scientific(bool negative, TWide integer, std::string_view separator)
{
    std::string digits = Digits(integer);
    std::size_t power = digits.size() - 1;
    if (digits.size() > MaxSignificantDigits) {
        const bool roundUp = digits[MaxSignificantDigits] >= '5';
        digits.resize(MaxSignificantDigits);
        if (roundUp) {
            auto last = digits.rbegin();
            for (; last != digits.rend() && *last == '9'; ++last)
                *last = '0';
            if (last == digits.rend()) {
                digits.insert(0, 1, '1');
                ++power;
            } else {
                ++*last;
            }
        }
    }
    digits.erase(digits.find_last_not_of('0') + 1);

    std::string text = negative ? "-" : "";
    text += digits[0];
    if (digits.size() > 1) {
        text += separator;
        text.append(digits, 1);
    }
    text += "E" + std::to_string(power);
    return text;
}

} // namespace

std::string FixedNotation(float value, std::string_view decimalSeparator)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    if ((bits & 0x7F800000) == 0x7F800000) {
        if ((bits & 0x7FFFFF) != 0)
            return RightAligned("NAN");
        return RightAligned((bits >> 31) != 0 ? "-INF" : "INF");
    }

    const TParts parts = Split(bits);
    // Below 2^24 every single is below 10^18, so a large one has Exponent >= 0.
    if (parts.Exponent >= 0) {
        const TWide integer = static_cast<TWide>(parts.Significand) << parts.Exponent;
        if (integer >= ScientificFrom)
            return RightAligned(Scientific(parts.Negative, integer, decimalSeparator));
    }
    return RightAligned(Fixed(parts.Negative, Thousandths(parts), decimalSeparator));
}
