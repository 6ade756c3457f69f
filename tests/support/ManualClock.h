/*
 * Advance moves the wall and steady readings of Now together by the same span, while SetWall
 * changes only the wall reading and leaves the steady one where it is.
 */
#pragma once

#include "platform/Clock.h"

#include <chrono>

// A clock that stands still until the test moves it.
class TManualClock : public TClock
{
public:
    TClockStamp Now() const override { return {Wall + Elapsed, Steady + Elapsed}; }
    void Advance(std::chrono::milliseconds span) { Elapsed += span; }
    // Subtracting Elapsed makes the next Now report exactly wall, whatever was advanced before.
    void SetWall(std::chrono::system_clock::time_point wall) { Wall = wall - Elapsed; }

private:
    std::chrono::system_clock::time_point Wall =
        std::chrono::system_clock::from_time_t(1'800'000'000);
    std::chrono::steady_clock::time_point Steady{std::chrono::hours(1000)};
    std::chrono::milliseconds Elapsed{0};
};
