/*
 * Checks FixedNotation on single-precision values built from the 32-bit patterns a reply carries,
 * comparing each result with its exact expected text. The cases cover rounding ties away from zero
 * at the third decimal and carries into the units. They show zeros and tiny negatives without a
 * minus, padding to eight characters without cutting longer text, and scientific form from 10^18
 * with trailing zeros dropped. Non-finite values appear as INF, -INF or NAN. Other tests pass ","
 * and a two-byte UTF-8 separator to show that the separator is used as given and counted as one
 * character.
 */
#include "monitor/FixedNotation.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct NotationCase
{
    const char* name;
    std::uint32_t bits; // the single's bit pattern, as the reply carries it big-endian
    // The whole expected output, with its left padding.
    const char* text;
};

float Single(std::uint32_t bits)
{
    // bit_cast keeps every bit, so denormals, negative zero and NaN payloads reach FixedNotation
    // exactly as the reply would give them.
    return std::bit_cast<float>(bits);
}

TEST(FixedNotation, ShowsTheExactValueOfTheSingle)
{
    // "12345.500" has nine characters, so the text grows past the field instead of being cut; the
    // largest single below 10^18 still prints all its integer digits in fixed form.
    const std::vector<NotationCase> cases{
        {"ten", 0x41200000, "  10.000"},
        {"minus ten", 0xC1200000, " -10.000"},
        {"full field", 0x448CA000, "1125.000"},
        {"longer text is not cut", 0x4640E600, "12345.500"},
        {"zero", 0x00000000, "   0.000"},
        {"negative zero has no minus", 0x80000000, "   0.000"},
        {"small negative rounding to zero has no minus", 0xB9D1B717, "   0.000"}, // -0.0004
        {"tie goes away from zero", 0x3D800000, "   0.063"},                      // 0.0625
        {"negative tie goes away from zero", 0xBD800000, "  -0.063"},
        {"tie above an even digit", 0x40040000, "   2.063"},         // 2.0625
        {"tie above an odd digit", 0x3E400000, "   0.188"},          // 0.1875
        {"just above a half thousandth", 0xBA03126F, "  -0.001"},    // -0.0005 as a single
        {"rounding carries into the units", 0x411FFDF4, "  10.000"}, // 9.9995 as a single
        {"just below the carry", 0x411FFDF3, "   9.999"},
        {"carry from the fraction only", 0x3F7FDF3C, "   1.000"},
        {"smallest denormal", 0x00000001, "   0.000"},
        {"negative smallest denormal", 0x80000001, "   0.000"},
        {"largest single below 10^18", 0x5D5E0B6B, "999999984306749440.000"},
        {"negative largest single below 10^18", 0xDD5E0B6B, "-999999984306749440.000"},
        {"first single from 10^18", 0x5D5E0B6C, "1.00000005302622618E18"},
        {"negative first single from 10^18", 0xDD5E0B6C, "-1.00000005302622618E18"},
        {"2^60 rounds its 19th digit", 0x5D800000, "1.15292150460684698E18"},
        {"largest single drops trailing zeros", 0x7F7FFFFF, "3.4028234663852886E38"},
        {"negative largest single", 0xFF7FFFFF, "-3.4028234663852886E38"},
        {"2^64 rounds its 19th digit down", 0x5F800000, "1.84467440737095516E19"},
        {"infinity", 0x7F800000, "     INF"},
        {"negative infinity", 0xFF800000, "    -INF"},
        {"quiet NaN", 0x7FC00000, "     NAN"},
        {"negative quiet NaN has no minus", 0xFFC00000, "     NAN"},
        {"signalling NaN", 0x7F800001, "     NAN"},
        {"negative signalling NaN", 0xFFBFFFFF, "     NAN"},
    };
    // The streamed name tells which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(FixedNotation(Single(c.bits), "."), c.text) << c.name;
}

TEST(FixedNotation, UsesTheGivenDecimalSeparator)
{
    const std::vector<NotationCase> cases{
        {"fixed", 0x41200000, "  10,000"},
        {"scientific", 0x5D5E0B6C, "1,00000005302622618E18"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedNotation(Single(c.bits), ","), c.text) << c.name;
}

TEST(FixedNotation, CountsAMultiByteSeparatorAsOneCharacter)
{
    // U+066B ARABIC DECIMAL SEPARATOR, two bytes in UTF-8.
    EXPECT_EQ(FixedNotation(Single(0x41200000), "\u066B"), "  10\u066B000");
    // Padding counts the separator as one character: "   0", the separator and "063" make 4 + 1 +
    // 3 = 8.
    EXPECT_EQ(FixedNotation(Single(0x3D800000), "\u066B"), "   0\u066B063");
}

} // namespace
