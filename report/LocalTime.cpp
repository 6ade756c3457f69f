/*
 * Converts between UTC milliseconds and the local clock through localtime_r and its tm_gmtoff
 * field. DayOf, Iso and Text read a moment's local fields. At goes the other way by testing the
 * offsets in force a day either side of the wanted reading.
 */
#include "report/LocalTime.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

using namespace std::chrono;

std::time_t Seconds(TMillis moment)
{
    // Floor division: -1 ms is second -1, not 0, so Iso's millisecond part stays within 0 to 999.
    return static_cast<std::time_t>(moment >= 0 ? moment / 1000 : (moment - 999) / 1000);
}

std::tm Local(std::time_t seconds)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// How far the local clock is ahead of UTC at the moment, in seconds.
long OffsetAt(std::time_t seconds)
{
    return Local(seconds).tm_gmtoff;
}

} // namespace

TMillis TLocalTime::At(year_month_day day, int minutes)
{
    // The clock's reading as if it were UTC; the moment lies one offset away.
    const std::time_t wall = sys_days(day).time_since_epoch().count() * 86400L + minutes * 60L;
    // A day either side catches both offsets of a clock change. For CET to CEST, 02:30 matches
    // neither candidate: 01:30 UTC already has offset 7200, and 00:30 UTC still has 3600.
    const long before = OffsetAt(wall - 86400);
    const long after = OffsetAt(wall + 86400);
    std::time_t found = 0;
    bool valid = false;
    for (const long offset : {before, after}) {
        const std::time_t candidate = wall - offset;
        // When the time is shown twice, both candidates match and the earlier is kept.
        if (OffsetAt(candidate) == offset && (!valid || candidate < found)) {
            found = candidate;
            valid = true;
        }
    }
    if (!valid) {
        // Skipped: the first moment of the new offset lies between the two.
        std::time_t low = wall - std::max(before, after);
        std::time_t high = wall - std::min(before, after);
        const long lowOffset = OffsetAt(low);
        // Low keeps the old offset and high does not; the search ends at the first second of the
        // new one, 03:00 local in the example.
        while (high - low > 1) {
            const std::time_t middle = low + (high - low) / 2;
            (OffsetAt(middle) == lowOffset ? low : high) = middle;
        }
        found = high;
    }
    return static_cast<TMillis>(found) * 1000;
}

year_month_day TLocalTime::DayOf(TMillis moment)
{
    const std::tm local = Local(Seconds(moment));
    return year(local.tm_year + 1900) / month(static_cast<unsigned>(local.tm_mon + 1)) /
           static_cast<unsigned>(local.tm_mday);
}

std::string TLocalTime::Iso(TMillis moment, bool milliseconds)
{
    const std::tm local = Local(Seconds(moment));
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    if (milliseconds)
        length += static_cast<std::size_t>(
            std::snprintf(text + length, sizeof text - length, ".%03d",
                          static_cast<int>(moment - static_cast<TMillis>(Seconds(moment)) * 1000)));
    // The sign is written apart from the digits, so -5400 prints as -01:30.
    const long offset = local.tm_gmtoff < 0 ? -local.tm_gmtoff : local.tm_gmtoff;
    std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld",
                  local.tm_gmtoff < 0 ? '-' : '+', offset / 3600, offset / 60 % 60);
    return text;
}

std::string TLocalTime::Text(TMillis moment)
{
    const std::tm local = Local(Seconds(moment));
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &local);
    return text;
}
