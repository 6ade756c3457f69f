#pragma once

#include "report/Period.h"

#include <optional>
#include <vector>

// What the report reads from the record for one period. Values that the
// record holds as NULL (no number) are missing here.

struct TReading
{
    TMillis Time = 0;
    int Port = 0;
    std::optional<double> Total;
    std::optional<double> Flow;
};

// One summary a minute, for the time older than the kept readings.
struct TMinute
{
    TMillis Start = 0;
    std::optional<double> TotalFirst;
    std::optional<double> TotalLast;
    double Tonnes = 0.0;
    int TotalFalls = 0;
    std::optional<double> FlowMin;
    std::optional<double> FlowMean;
    std::optional<double> FlowMax;
    int Readings = 0;
    double LinkLostSeconds = 0.0;
};

struct TRecordData
{
    // The last total known before the period, from which its first
    // increase counts.
    std::optional<double> TotalBefore;
    // In time order; every minute lies before every reading.
    std::vector<TMinute> Minutes;
    std::vector<TReading> Readings;
    // The time without link in the readings' time, each outage clipped to
    // the period; they may overlap.
    std::vector<TSpan> Outages;
};
