#include "report/RecordReader.h"

#include "record/Statement.h"

#include <sqlite3.h>

namespace {

// One of the report's statements, its parameters bound in order; a failure
// ends the report with the reason.
class TQuery : public TStatement
{
public:
    template <typename... TValues>
    TQuery(sqlite3* database, const char* sql, TValues... values)
        : TStatement(database, sql), Database(database)
    {
        int index = 0;
        (Bind(++index, std::int64_t{values}), ...);
    }

    bool Next()
    {
        if (Step())
            return true;
        if (Failed())
            throw TRecordError((sqlite3_errcode(Database) & 0xFF) == SQLITE_NOTADB
                                   ? "not a flowscale record (not an SQLite database)"
                                   : std::string("cannot be read: ") + sqlite3_errmsg(Database));
        return false;
    }

private:
    sqlite3* Database;
};

// The last total before a moment from which counting goes on: a finite one.
constexpr const char* FiniteTotal = "total BETWEEN -1e308 AND 1e308";

} // namespace

TRecordReader::TRecordReader(const std::string& path) : File(path, TRecordFile::TMode::Read)
{
    if (!File.IsOpen())
        throw TRecordError(File.Reason());
}

TRecordData TRecordReader::Read(TSpan period) const
{
    sqlite3* database = File.Connection();
    TRecordData data;
    // One read transaction: the monitor's commits in between are not seen.
    sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
    // The minutes cover the time up to the first minute after the last one;
    // the readings and outages count from there, so that no time counts twice.
    TMillis seam = period.Start;
    {
        TQuery last(database, "SELECT max(minute_ms) + 60000 FROM minute");
        if (last.Next() && !last.IsNull(0))
            seam = std::max(seam, last.Integer(0));
    }
    {
        TQuery minutes(database,
                       "SELECT minute_ms, total_first, total_last, tonnes, total_falls, "
                       "flow_min, flow_mean, flow_max, readings, link_lost_s FROM minute "
                       "WHERE minute_ms >= ? AND minute_ms < ? ORDER BY minute_ms",
                       period.Start, period.End);
        while (minutes.Next())
            data.Minutes.push_back(
                {minutes.Integer(0), minutes.Real(1), minutes.Real(2),
                 minutes.Real(3).value_or(0.0), static_cast<int>(minutes.Integer(4)),
                 minutes.Real(5), minutes.Real(6), minutes.Real(7),
                 static_cast<int>(minutes.Integer(8)), minutes.Real(9).value_or(0.0)});
    }
    {
        TQuery before(database,
                      (std::string("SELECT total FROM reading WHERE time_ms < ? AND time_ms >= "
                                   "(SELECT ifnull(max(minute_ms) + 60000, 0) FROM minute) AND ") +
                       FiniteTotal + " ORDER BY time_ms DESC LIMIT 1")
                          .c_str(),
                      period.Start);
        if (before.Next())
            data.TotalBefore = before.Real(0);
    }
    if (!data.TotalBefore) {
        TQuery before(database,
                      "SELECT total_last FROM minute WHERE minute_ms < ? AND total_last BETWEEN "
                      "-1e308 AND 1e308 ORDER BY minute_ms DESC LIMIT 1",
                      period.Start);
        if (before.Next())
            data.TotalBefore = before.Real(0);
    }
    {
        TQuery readings(database,
                        "SELECT time_ms, port, total, flow FROM reading WHERE time_ms >= ? AND "
                        "time_ms < ? ORDER BY time_ms",
                        seam, period.End);
        while (readings.Next())
            data.Readings.push_back({readings.Integer(0), static_cast<int>(readings.Integer(1)),
                                     readings.Real(2), readings.Real(3)});
    }
    {
        // An outage still open, or left open by a monitor that was killed,
        // lasts until the next reading, or else to the end of the period.
        TQuery outages(database,
                       "SELECT began_ms, coalesce(ended_ms, (SELECT min(time_ms) FROM reading "
                       "WHERE time_ms > began_ms), ?2) AS ended FROM outage "
                       "WHERE began_ms < ?2 AND ended > ?1",
                       seam, period.End);
        while (outages.Next()) {
            const TSpan outage{std::max(outages.Integer(0), seam),
                               std::min(outages.Integer(1), period.End)};
            if (outage.End > outage.Start)
                data.Outages.push_back(outage);
        }
    }
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    return data;
}
