#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

// The scale's numbers on the wire: IEEE 754 singles, most significant byte
// first. For tests that write replies or read them back; the monitor has its
// own decoding.
inline std::string BigEndianSingle(float value)
{
    const auto word = std::bit_cast<std::uint32_t>(value);
    return {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
            static_cast<char>(word >> 8), static_cast<char>(word)};
}

// The single in the first four bytes.
inline float FromBigEndianSingle(std::string_view bytes)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word = word << 8 | static_cast<unsigned char>(bytes[i]);
    return std::bit_cast<float>(word);
}
