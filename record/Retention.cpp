/*
 * Folds the record's oldest readings and outages into minute rows, an hour at most per
 * transaction. FoldStep takes the write lock, finds the oldest row before the cutoff, and hands
 * Fold the span from that row's minute to at most an hour later, never past the cutoff. Fold sums
 * the readings into TMinute values keyed by minute start, adds the outage time that overlaps each
 * minute, upserts the minute rows, then deletes or trims what it folded. All of it runs inside
 * FoldStep's transaction, so a failed step leaves the record as it was; calling FoldStep until it
 * stops returning Folded folds everything before the cutoff.
 */
#include "record/Retention.h"

#include "record/Statement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <sqlite3.h>

namespace {

constexpr std::int64_t MinuteMs = 60'000;
// StepMs is one hour: the most that one FoldStep folds.
constexpr std::int64_t StepMs = 60 * MinuteMs;
constexpr std::int64_t DayMs = 24 * StepMs;

std::int64_t MinuteOf(std::int64_t timeMs)
{
    // Floors to the minute's start, also before 1970: -1 gives -60000, where subtracting the plain
    // remainder would give 0; 125000 gives 120000.
    return timeMs - ((timeMs % MinuteMs) + MinuteMs) % MinuteMs;
}

} // namespace

// One minute's summary. Totals and flows that are no number or infinite
// are left out of it; a total that falls counts as a fall, not a decrease.
struct TRetention::TMinute
{
    std::optional<double> TotalFirst;
    std::optional<double> TotalLast;
    double Tonnes = 0;
    std::int64_t Falls = 0;
    double FlowMin = std::numeric_limits<double>::infinity();
    double FlowMax = -std::numeric_limits<double>::infinity();
    double FlowSum = 0;
    std::int64_t Flows = 0;
    std::int64_t Readings = 0;
    double LinkLostMs = 0;

    // previous is shared by every minute of a fold, so a minute's first increase counts from the
    // last finite total before it, even in an earlier minute. Example: previous 100, then totals
    // 101 and 99, give Tonnes 1 and Falls 1; an equal total adds nothing. Readings counts every
    // reading, even one whose total and flow are both left out.
    void Add(std::optional<double> total, std::optional<double> flow,
             std::optional<double>& previous)
    {
        ++Readings;
        if (total && std::isfinite(*total)) {
            if (previous && *total > *previous)
                Tonnes += *total - *previous;
            else if (previous && *total < *previous)
                ++Falls;
            if (!TotalFirst)
                TotalFirst = total;
            TotalLast = previous = total;
        }
        if (flow && std::isfinite(*flow)) {
            FlowMin = std::min(FlowMin, *flow);
            FlowMax = std::max(FlowMax, *flow);
            FlowSum += *flow;
            ++Flows;
        }
    }
};

TRetention::TStep TRetention::FoldStep(std::int64_t nowMs)
{
    // The cutoff is floored to a minute, so no minute is split between a minute row and kept
    // readings.
    const std::int64_t cutoffMs = MinuteOf(nowMs - KeepDays * DayMs);
    // IMMEDIATE takes the write lock at once, so the search for the oldest row and the fold see
    // the same rows.
    if (!Exec("BEGIN IMMEDIATE"))
        return TStep::Failed;
    // min skips NULLs, so the result is NULL only when neither table has a row before the cutoff.
    TStatement oldest(Database, "SELECT min(t) FROM (SELECT min(time_ms) AS t FROM reading"
                                " WHERE time_ms < ?1 UNION ALL SELECT min(began_ms) FROM outage"
                                " WHERE began_ms < ?1)");
    oldest.Bind(1, cutoffMs);
    const bool stepped = oldest.Step();
    const bool none = stepped && oldest.IsNull(0);
    const std::int64_t fromMs = MinuteOf(oldest.Integer(0));
    oldest.Reset();
    if (!stepped || none) {
        const bool ended = Exec("COMMIT");
        return stepped && ended ? TStep::Done : TStep::Failed;
    }
    // Example: oldest reading 10:07:30 with cutoff 12:00 folds [10:07, 11:07); with cutoff 10:30
    // it folds [10:07, 10:30).
    if (Fold(fromMs, std::min(fromMs + StepMs, cutoffMs), nowMs) && Exec("COMMIT"))
        return TStep::Folded;
    Exec("ROLLBACK");
    return TStep::Failed;
}

// Folds [fromMs, toMs), where nothing older than fromMs is left unfolded.
bool TRetention::Fold(std::int64_t fromMs, std::int64_t toMs, std::int64_t nowMs)
{
    std::map<std::int64_t, TMinute> minutes;

    // The total before the hour, from which its first increase is counted:
    // the last one folded, in its first minute too when that was folded
    // before the clock was put back.
    TStatement before(Database, "SELECT total_last FROM minute WHERE minute_ms <= ?1"
                                " AND total_last IS NOT NULL ORDER BY minute_ms DESC LIMIT 1");
    before.Bind(1, fromMs);
    // With no minute row yet, previous stays empty and the first total counts no increase.
    std::optional<double> previous = before.Step() ? before.Real(0) : std::nullopt;

    // No lower bound is needed: fromMs is the oldest minute left, so every reading before toMs
    // lies in the span.
    TStatement readings(Database, "SELECT time_ms, total, flow FROM reading"
                                  " WHERE time_ms < ?1 ORDER BY time_ms");
    readings.Bind(1, toMs);
    while (readings.Step())
        minutes[MinuteOf(readings.Integer(0))].Add(readings.Real(1), readings.Real(2), previous);
    if (readings.Failed())
        return false;

    TStatement outages(Database, "SELECT began_ms, coalesce(ended_ms, ?3) FROM outage"
                                 " WHERE began_ms < ?2 AND coalesce(ended_ms, ?3) > ?1");
    outages.Bind(1, fromMs).Bind(2, toMs).Bind(3, nowMs);
    while (outages.Step()) {
        const std::int64_t began = std::max(outages.Integer(0), fromMs);
        const std::int64_t ended = std::min(outages.Integer(1), toMs);
        // Spreads the clipped span over the minutes it touches. Example: 10:07:30 to 10:09:15 adds
        // 30 s to 10:07, 60 s to 10:08 and 15 s to 10:09. A minute with outage time and no reading
        // gets a row with readings 0.
        for (std::int64_t minute = MinuteOf(began); minute < ended; minute += MinuteMs)
            minutes[minute].LinkLostMs +=
                static_cast<double>(std::min(ended, minute + MinuteMs) - std::max(began, minute));
    }
    if (outages.Failed())
        return false;

    // A minute already folded, its readings stamped again after the clock
    // was put back, takes the new ones in.
    TStatement store(Database,
                     "INSERT INTO minute VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
                     " ON CONFLICT (minute_ms) DO UPDATE SET"
                     " total_first = coalesce(total_first, excluded.total_first),"
                     " total_last = coalesce(excluded.total_last, total_last),"
                     " tonnes = tonnes + excluded.tonnes,"
                     " total_falls = total_falls + excluded.total_falls,"
                     " flow_min = min(coalesce(flow_min, excluded.flow_min),"
                     "                coalesce(excluded.flow_min, flow_min)),"
                     " flow_mean = (coalesce(flow_mean, 0) * readings"
                     "              + coalesce(excluded.flow_mean, 0) * excluded.readings)"
                     "             / max(1, readings + excluded.readings),"
                     " flow_max = max(coalesce(flow_max, excluded.flow_max),"
                     "                coalesce(excluded.flow_max, flow_max)),"
                     " readings = readings + excluded.readings,"
                     " link_lost_s = min(60, link_lost_s + excluded.link_lost_s)");
    // Flow columns stay NULL in a minute with no finite flow; link_lost_s is capped at 60 because
    // overlapping outages can add up to more than the minute.
    for (const auto& [minuteMs, m] : minutes) {
        const bool flows = m.Flows > 0;
        store.Bind(1, minuteMs)
            .Bind(2, m.TotalFirst)
            .Bind(3, m.TotalLast)
            .Bind(4, m.Tonnes)
            .Bind(5, m.Falls)
            .Bind(6, flows ? std::optional(m.FlowMin) : std::nullopt)
            .Bind(7, flows ? std::optional(m.FlowSum / static_cast<double>(m.Flows)) : std::nullopt)
            .Bind(8, flows ? std::optional(m.FlowMax) : std::nullopt)
            .Bind(9, m.Readings)
            .Bind(10, std::min(60.0, m.LinkLostMs / 1000.0));
        if (store.Run() != SQLITE_DONE)
            return false;
    }

    // Deleting only after every minute row is stored, in the same transaction, means a failure
    // leaves the readings and outages in place once FoldStep rolls back.
    TStatement dropReadings(Database, "DELETE FROM reading WHERE time_ms < ?1");
    TStatement dropOutages(Database, "DELETE FROM outage WHERE began_ms < ?1"
                                     " AND ended_ms IS NOT NULL AND ended_ms <= ?1");
    // An outage lasting past toMs loses only its folded part: its start moves to toMs, so the next
    // step does not count that time again.
    TStatement keepOutages(Database, "UPDATE outage SET began_ms = ?1 WHERE began_ms < ?1");
    for (TStatement* statement : {&dropReadings, &dropOutages, &keepOutages})
        if (statement->Bind(1, toMs).Run() != SQLITE_DONE)
            return false;
    return true;
}

bool TRetention::Exec(const char* sql) const
{
    // Any result but SQLITE_OK counts as failure; the message is dropped.
    return sqlite3_exec(Database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}
