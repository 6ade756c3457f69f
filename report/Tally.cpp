#include "report/Tally.h"

#include <algorithm>
#include <cmath>

namespace {

// The running sums of one row, before the mean is taken.
struct TSums
{
    TRow Row;
    double FlowSum = 0.0;
    double FlowWeight = 0.0;

    void AddFlow(double low, double mean, double high, double weight)
    {
        Row.FlowMin = std::min(Row.FlowMin.value_or(low), low);
        Row.FlowMax = std::max(Row.FlowMax.value_or(high), high);
        FlowSum += mean * weight;
        FlowWeight += weight;
    }
};

bool Finite(const std::optional<double>& value)
{
    return value && std::isfinite(*value);
}

// Counts the step of the running total from the last known value to `total`
// in the row: an increase as tonnes, a fall as a mark; counting goes on from
// the new value either way.
void Step(std::optional<double>& last, const std::optional<double>& total, TSums& sums)
{
    if (!Finite(total))
        return;
    if (last) {
        const double increase = *total - *last;
        if (increase >= 0.0)
            sums.Row.Tonnes += increase;
        else
            ++sums.Row.TotalFalls;
    }
    last = total;
}

// The row in which a moment lies; the moments come in time order.
class TRowFinder
{
public:
    explicit TRowFinder(std::vector<TSums>& rows) : Rows(rows) {}

    TSums* At(TMillis moment)
    {
        while (Index < Rows.size() && Rows[Index].Row.Span.End <= moment)
            ++Index;
        if (Index == Rows.size() || moment < Rows[Index].Row.Span.Start)
            return nullptr;
        return &Rows[Index];
    }

private:
    std::vector<TSums>& Rows;
    std::size_t Index = 0;
};

} // namespace

std::vector<TRow> TTally::Rows(const std::vector<TSpan>& spans, const TRecordData& data)
{
    std::vector<TSums> sums;
    for (const TSpan& span : spans) {
        sums.emplace_back();
        sums.back().Row.Span = span;
    }
    std::optional<double> last = data.TotalBefore;
    TRowFinder finder(sums);
    for (const TMinute& minute : data.Minutes) {
        TSums* row = finder.At(minute.Start);
        if (row == nullptr)
            continue;
        // A minute's tonnes and falls count from the reading before it.
        row->Row.Tonnes += minute.Tonnes;
        row->Row.TotalFalls += minute.TotalFalls;
        if (Finite(minute.TotalLast))
            last = minute.TotalLast;
        row->Row.Readings += minute.Readings;
        row->Row.LinkLost += std::llround(minute.LinkLostSeconds * 1000.0);
        if (Finite(minute.FlowMin) && Finite(minute.FlowMean) && Finite(minute.FlowMax))
            row->AddFlow(*minute.FlowMin, *minute.FlowMean, *minute.FlowMax, minute.Readings);
    }
    for (const TReading& reading : data.Readings) {
        TSums* row = finder.At(reading.Time);
        if (row == nullptr)
            continue;
        Step(last, reading.Total, *row);
        ++row->Row.Readings;
        if (Finite(reading.Flow))
            row->AddFlow(*reading.Flow, *reading.Flow, *reading.Flow, 1.0);
    }
    for (const TSpan& outage : Joined(data.Outages))
        for (TSums& row : sums) {
            const TMillis start = std::max(outage.Start, row.Row.Span.Start);
            const TMillis end = std::min(outage.End, row.Row.Span.End);
            if (end > start)
                row.Row.LinkLost += end - start;
        }
    std::vector<TRow> rows;
    for (TSums& row : sums) {
        if (row.FlowWeight > 0.0)
            row.Row.FlowMean = row.FlowSum / row.FlowWeight;
        rows.push_back(row.Row);
    }
    return rows;
}

std::vector<TSpan> TTally::Joined(std::vector<TSpan> outages)
{
    std::sort(outages.begin(), outages.end(),
              [](const TSpan& a, const TSpan& b) { return a.Start < b.Start; });
    std::vector<TSpan> joined;
    for (const TSpan& outage : outages) {
        if (!joined.empty() && outage.Start <= joined.back().End)
            joined.back().End = std::max(joined.back().End, outage.End);
        else
            joined.push_back(outage);
    }
    return joined;
}
