#pragma once

#include "report/RecordData.h"

#include <optional>
#include <vector>

// One row of the report.
struct TRow
{
    TSpan Span;
    // The increases of the running total from reading to reading.
    double Tonnes = 0.0;
    // Times the total fell (the terminal's total reset or rolled over).
    int TotalFalls = 0;
    // Over the readings whose flow is a finite number.
    std::optional<double> FlowMin;
    std::optional<double> FlowMean;
    std::optional<double> FlowMax;
    int Readings = 0;
    TMillis LinkLost = 0;

    // Whether anything at all was recorded in the row.
    bool Recorded() const { return Readings > 0 || LinkLost > 0 || Tonnes != 0.0; }
};

// Adds up the record's readings, minutes and outages into the rows of a period.
class TTally
{
public:
    static std::vector<TRow> Rows(const std::vector<TSpan>& spans, const TRecordData& data);
    // The outages joined where they overlap, in time order.
    static std::vector<TSpan> Joined(std::vector<TSpan> outages);
};
