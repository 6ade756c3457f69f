#pragma once

#include <chrono>

// One reading of the clock: the wall-clock time for showing to people and the
// monotonic time for measuring spans, taken at the same moment.
struct TClockStamp
{
    std::chrono::system_clock::time_point Wall;
    std::chrono::steady_clock::time_point Steady;
};

// The system's clock. Tests derive from it to run time at their own pace.
class TClock
{
public:
    virtual ~TClock() = default;
    virtual TClockStamp Now() const;
};
