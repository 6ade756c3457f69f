#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Milliseconds since 1970, UTC: how the record keeps its times.
using TMillis = std::int64_t;

// The PC's local time (the zone of TZ, or the system's), as far as the
// report needs it: dates and times of day to moments and back, and moments
// as text. Clock changes are followed: a local day may last 23 or 25 hours.
class TLocalTime
{
public:
    // The moment at which the local clock shows `minutes` after midnight on
    // `day`. A time that the clock skips when it is put forward is taken as
    // the moment of the change (02:30 on a night that jumps from 02:00 to
    // 03:00 is 03:00); a time that it shows twice, when it is put back, is
    // the first of the two.
    static TMillis At(std::chrono::year_month_day day, int minutes);
    // The local date at the moment.
    static std::chrono::year_month_day DayOf(TMillis moment);
    // ISO 8601 with the offset, such as 2026-12-16T06:00:00+01:00; with
    // the milliseconds (2026-12-16T06:00:00.250+01:00) when asked.
    static std::string Iso(TMillis moment, bool milliseconds = false);
    // For people: 2026-12-16 06:00 CET (the seconds left out).
    static std::string Text(TMillis moment);
};
