#include "report/Period.h"

#include <algorithm>

using namespace std::chrono;

TPeriod::TPeriod(TSpan whole, std::vector<int> cuts) : Whole_(whole)
{
    // Every cut of the days the period touches, one day more on both sides
    // for the offsets; those inside the period end one row and start the next.
    std::vector<TMillis> bounds{whole.Start, whole.End};
    const sys_days first = sys_days(TLocalTime::DayOf(whole.Start)) - days(1);
    const sys_days last = sys_days(TLocalTime::DayOf(whole.End)) + days(1);
    for (sys_days day = first; day <= last; day += days(1))
        for (const int cut : cuts) {
            const TMillis bound = TLocalTime::At(year_month_day(day), cut);
            if (bound > whole.Start && bound < whole.End)
                bounds.push_back(bound);
        }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    for (std::size_t i = 1; i < bounds.size(); ++i)
        Rows_.push_back({bounds[i - 1], bounds[i]});
}

TMillis TPeriod::WeekBefore(TMillis end, const std::vector<int>& cuts)
{
    const sys_days lastDay = sys_days(TLocalTime::DayOf(end - 1));
    return TLocalTime::At(year_month_day(lastDay - days(6)), cuts.front());
}
