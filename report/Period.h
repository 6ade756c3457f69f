#pragma once

#include "report/LocalTime.h"

#include <vector>

// A stretch of time, from Start up to but without End.
struct TSpan
{
    TMillis Start = 0;
    TMillis End = 0;

    bool operator==(const TSpan&) const = default;
};

// The rows of a report: the period from..to cut at given local times of
// every day (midnight for one row a day, or the starts of the shifts).
class TPeriod
{
public:
    // `cuts` are minutes after midnight, in ascending order, at least one.
    TPeriod(TSpan whole, std::vector<int> cuts);

    // The default period up to `end`: from the first cut of the day six
    // days before the day in which `end` falls, that is seven local days.
    static TMillis WeekBefore(TMillis end, const std::vector<int>& cuts);

    const TSpan& Whole() const { return Whole_; }
    // The rows, in order, without gaps; the first and the last are cut
    // short by the period's own start and end.
    const std::vector<TSpan>& Rows() const { return Rows_; }

private:
    TSpan Whole_;
    std::vector<TSpan> Rows_;
};
