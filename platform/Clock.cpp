/*
 * Reads the wall clock, then the monotonic clock, into one stamp.
 */
#include "platform/Clock.h"

TClockStamp TClock::Now() const
{
    return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
}
