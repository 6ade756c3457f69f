#pragma once

#include "support/EnvironmentVariable.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

// Puts the process in a time zone (TZ) for the guard's lifetime.
class TTimeZone
{
public:
    explicit TTimeZone(const char* zone) : Zone(std::in_place, "TZ", zone) { tzset(); }
    ~TTimeZone()
    {
        Zone.reset();
        tzset();
    }
    TTimeZone(const TTimeZone&) = delete;
    TTimeZone& operator=(const TTimeZone&) = delete;

private:
    std::optional<TEnvironmentVariable> Zone;
};

// A UTC moment in milliseconds, written as 2026-03-29 01:00 or with seconds.
inline std::int64_t Utc(int y, unsigned m, unsigned d, int hours, int minutes, int seconds = 0)
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(sys_days(year(y) / m / d).time_since_epoch() + hours * 1h +
                                       minutes * 1min + seconds * 1s)
        .count();
}
