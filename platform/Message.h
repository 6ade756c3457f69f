#pragma once

#include <cstdint>

// A message as the hidden windows of the platform receive it.
struct TMessage
{
    std::uint32_t Msg = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t Result = 0;
};

inline constexpr std::uint32_t WM_TIMER = 0x0113;
