// The rows' sums from a real record file: tonnes from the increases of the
// total, a total that falls, increases across an outage, the time without
// link joined and clipped to the rows, and the minutes of older time
// combined with the readings.

#include "report/Tally.h"

#include "RecordMaker.h"
#include "TimeZone.h"
#include "report/RecordReader.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// An expected flow of Nan means the row must have no flow at all.
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// 2026-12-16 00:00 UTC and the hours after it.
TMillis Hour(double hours)
{
    // Rounded to whole milliseconds, so Second(86340) is exactly 86'340'000 ms after the start.
    return Utc(2026, 12, 16, 0, 0) + std::llround(hours * 3'600'000);
}
TMillis Second(double seconds)
{
    return Hour(seconds / 3600.0);
}

struct TExpectedRow
{
    double tonnes;
    int falls;
    int readings;
    TMillis linkLost;
    // Lowest, mean, highest; NaN where the row has no flow.
    double low = Nan;
    double mean = Nan;
    double high = Nan;
};

struct TallyCase
{
    const char* name;
    std::function<void(TRecordMaker&)> fill;
    // Two rows, 2026-12-16 and 2026-12-17, UTC.
    std::vector<TExpectedRow> rows;
};

// A missing value turns into NaN, which EXPECT_NEAR never accepts, so an absent flow fails
// whenever one is expected.
void ExpectFlow(const std::optional<double>& value, double expected, const char* what,
                const char* name)
{
    if (std::isnan(expected))
        EXPECT_FALSE(value) << name << ' ' << what;
    else
        EXPECT_NEAR(value.value_or(Nan), expected, 1e-9) << name << ' ' << what;
}

TEST(Tally, RowsFromARecordFile)
{
    // Fixes TZ at UTC for the whole test, so the results cannot depend on the machine's zone.
    const TTimeZone zone("UTC");
    const std::vector<TallyCase> cases{
        {"TotalThatFallsCountsOnFromTheNewValue",
         [](TRecordMaker& r) {
             r.Reading(Hour(1), 100, 10);
             r.Reading(Hour(2), 110, 20);
             r.Reading(Hour(3), 5, 30);
             r.Reading(Hour(4), 8, 40);
             r.Reading(Hour(25), 2, 40);
             r.Reading(Hour(26), 3, 40);
         },
         {{13, 1, 4, 0, 10, 25, 40}, {1, 1, 2, 0, 40, 40, 40}}},
        {"IncreaseAcrossAnOutageCountsWhereTheLinkCameBack",
         [](TRecordMaker& r) {
             r.Reading(Second(86340), 100, 10);
             r.Outage(Second(86341), Second(86400 + 600));
             r.Reading(Second(86400 + 600), 130, 20);
         },
         {{0, 0, 1, 59'000, 10, 10, 10}, {30, 0, 1, 600'000, 20, 20, 20}}},
        {"OverlappingAlarmsAreOneOutage",
         [](TRecordMaker& r) {
             r.Outage(Hour(10), Hour(10) + 300'000);
             r.Outage(Hour(10) + 1000, Hour(10) + 300'000);
             r.Outage(Hour(10) + 240'000, Hour(10) + 360'000, "send");
             r.Outage(Hour(11), Hour(11) + 1500, "no_link");
         },
         {{0, 0, 0, 361'500}, {0, 0, 0, 0}}},
        {"OpenOutageLastsUntilTheNextReading",
         [](TRecordMaker& r) {
             r.Outage(Hour(12), std::nullopt);
             r.Reading(Hour(12.5), 1, 1);
         },
         {{0, 0, 1, 1'800'000, 1, 1, 1}, {0, 0, 0, 0}}},
        {"OutagesAreClippedToThePeriod",
         [](TRecordMaker& r) {
             r.Outage(Hour(-2), Hour(1));
             r.Outage(Hour(47), Hour(50));
         },
         {{0, 0, 0, 3'600'000}, {0, 0, 0, 3'600'000}}},
        {"FirstIncreaseCountsFromTheLastTotalBefore",
         [](TRecordMaker& r) {
             r.Reading(Hour(-1), 50, 10);
             r.Reading(Hour(1), 60, 10);
         },
         {{10, 0, 1, 0, 10, 10, 10}, {0, 0, 0, 0}}},
        {"ValuesOfNoNumberCountAsReadingsOnly",
         [](TRecordMaker& r) {
             r.Reading(Hour(1), 10, 100);
             r.Reading(Hour(2), std::nullopt, std::nullopt);
             r.Reading(Hour(3), Inf, -Inf);
             r.Reading(Hour(4), 12, 300);
         },
         {{2, 0, 4, 0, 100, 200, 300}, {0, 0, 0, 0}}},
        {"MinutesOfOlderTimeJoinTheReadings",
         [](TRecordMaker& r) {
             r.Minute(Hour(10), 100, 101, 1, 0, 10, 20, 30, 60, 5);
             // Each minute counts from the total before it, as the monitor folds them.
             r.Minute(Hour(10) + 60'000, 101.5, 103, 2, 0, 0, 40, 80, 60, 0);
             r.Minute(Hour(11), 50, 52, 2, 1, 0, 40, 80, 60, 0);
             // Outages of the minutes' time count in their minutes alone.
             r.Outage(Hour(10), Hour(10) + 5000);
             r.Reading(Hour(24), 60, 50);
             r.Reading(Hour(24) + 1000, 61, 70);
         },
         {{1 + 2 + 2, 1, 180, 5000, 0, 100.0 / 3, 80}, {8 + 1, 0, 2, 0, 50, 60, 70}}},
    };
    for (const auto& c : cases) {
        // Each case writes a record file of its own.
        TRecordMaker record(c.name);
        c.fill(record);
        const TSpan period{Hour(0), Hour(48)};
        // The two-day period is read in one go, then split into the two day rows.
        const TRecordData data = TRecordReader(record.Path).Read(period);
        const auto rows = TTally::Rows({{Hour(0), Hour(24)}, {Hour(24), Hour(48)}}, data);
        ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TExpectedRow& expected = c.rows[i];
            EXPECT_NEAR(rows[i].Tonnes, expected.tonnes, 1e-9) << c.name << " row " << i;
            EXPECT_EQ(rows[i].TotalFalls, expected.falls) << c.name << " row " << i;
            EXPECT_EQ(rows[i].Readings, expected.readings) << c.name << " row " << i;
            EXPECT_EQ(rows[i].LinkLost, expected.linkLost) << c.name << " row " << i;
            ExpectFlow(rows[i].FlowMin, expected.low, "min", c.name);
            ExpectFlow(rows[i].FlowMean, expected.mean, "mean", c.name);
            ExpectFlow(rows[i].FlowMax, expected.high, "max", c.name);
        }
    }
}

} // namespace
