#pragma once

#include "platform/CommState.h"

#include <cstdint>
#include <termios.h>

// The terminal settings that carry a settings record, made from the port's
// current ones: raw bytes both ways, receiver on, modem-status lines ignored,
// framing, flow control and, for a rate with a B constant, the speed.
termios LineTermios(termios current, const TCommState& state);

// The B constant of a standard rate, or B0 for a rate that has none.
speed_t StandardSpeed(std::uint32_t baudRate);
