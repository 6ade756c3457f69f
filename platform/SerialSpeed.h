#pragma once

#include <cstdint>

// Sets a line speed that has no B constant, through the kernel's
// arbitrary-rate interface. False when the port refuses it.
bool SetArbitrarySpeed(int fd, std::uint32_t baudRate);
