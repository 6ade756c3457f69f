#pragma once

#include <cstdint>

// How long reads and writes on a serial port may wait, in milliseconds. A
// read waits Constant + Multiplier * requested bytes for its first byte.
struct TCommTimeouts
{
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;

    bool operator==(const TCommTimeouts&) const = default;
};
