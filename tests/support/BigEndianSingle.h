#pragma once

#include <bit>
#include <cstdint>
#include <string>

// The scale's numbers on the wire: IEEE 754 singles, most significant byte
// first. For tests and benchmarks that write replies or read them back; the
// monitor has its own decoding.
inline std::string BigEndianSingle(float value)
{
    const auto word = std::bit_cast<std::uint32_t>(value);
    return {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
            static_cast<char>(word >> 8), static_cast<char>(word)};
}

// The single in the four bytes from there on.
inline float FromBigEndianSingle(const void* bytes)
{
    const auto* byte = static_cast<const unsigned char*>(bytes);
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word = word << 8 | byte[i];
    return std::bit_cast<float>(word);
}
