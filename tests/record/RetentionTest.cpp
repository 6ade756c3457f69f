#include "record/Retention.h"

#include "record/RecordFile.h"
#include "support/SqliteFile.h"

#include <QTemporaryDir>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

using Rows = std::vector<std::vector<std::string>>;

constexpr std::int64_t Minute = 60'000;
constexpr std::int64_t Day = 1440 * Minute;
// A minute's start some days back, and now: two days later.
constexpr std::int64_t T0 = 1'800'000'000'000;
constexpr std::int64_t Now = T0 + 2 * Day;

class Retention : public ::testing::Test
{
protected:
    void Insert(const std::string& values) const { SqliteRows(Path, "INSERT INTO " + values); }
    // Folds with the readings of the last day kept, as the writer does: step
    // after step, each its own transaction.
    int FoldAll() const
    {
        TRetention retention(File.Connection(), 1);
        int steps = 0;
        TRetention::TStep step;
        while ((step = retention.FoldStep(Now)) == TRetention::TStep::Folded)
            ++steps;
        EXPECT_EQ(step, TRetention::TStep::Done);
        return steps;
    }

    QTemporaryDir Dir;
    const std::string Path = Dir.filePath("record.sqlite3").toStdString();
    TRecordFile File{Path, TRecordFile::TMode::Write};
};

std::string At(std::int64_t ms)
{
    return std::to_string(ms);
}

TEST_F(Retention, FoldsEachMinuteOfOldReadingsIntoOneRow)
{
    ASSERT_TRUE(File.IsOpen()) << File.Reason();
    // Minute 0: 100 -> 101 -> 103; minute 1: 103.5, then the total falls
    // (reset) to 2 and rises to 2.25; a NAN flow and an infinite total are
    // left out of the summary but counted as readings.
    Insert("reading VALUES (" + At(T0 + 0) + ", 1, 100, 300), (" + At(T0 + 20'000) +
           ", 1, 101, 360), (" + At(T0 + 40'000) + ", 1, 103, 420), (" + At(T0 + Minute) +
           ", 1, 103.5, NULL), (" + At(T0 + Minute + 10'000) + ", 1, 2, 100), (" +
           At(T0 + Minute + 20'000) + ", 1, 9e999, 100), (" + At(T0 + Minute + 30'000) +
           ", 1, 2.25, 400)");
    // Kept: a reading of the last day.
    Insert("reading VALUES (" + At(Now - 1000) + ", 1, 500, 1)");

    EXPECT_EQ(FoldAll(), 1);
    EXPECT_EQ(SqliteRows(Path, "SELECT * FROM minute ORDER BY minute_ms"),
              (Rows{{At(T0), "100.0", "103.0", "3.0", "0", "300.0", "360.0", "420.0", "3", "0.0"},
                    {At(T0 + Minute), "103.5", "2.25", "0.75", "1", "100.0", "200.0", "400.0", "4",
                     "0.0"}}));
    EXPECT_EQ(SqliteRows(Path, "SELECT time_ms FROM reading"), (Rows{{At(Now - 1000)}}));
}

TEST_F(Retention, CountsTheSecondsWithoutLinkAndKeepsWhatGoesOnPastTheCutoff)
{
    ASSERT_TRUE(File.IsOpen()) << File.Reason();
    const std::int64_t cutoff = Now - Day;
    // 30 s in minute 0, 30 s + 60 s + 15 s over minutes 2 to 4; no readings there.
    Insert("outage VALUES ('receive', 1, " + At(T0 + 30'000) + ", " + At(T0 + Minute) +
           "), ('send', 2, " + At(T0 + 2 * Minute + 30'000) + ", " + At(T0 + 4 * Minute + 15'000) +
           "), ('no_link', 1, " + At(cutoff - Minute) + ", " + At(cutoff + 5000) +
           "), ('receive', 1, " + At(cutoff + Minute) + ", NULL)");
    Insert("reading VALUES (" + At(T0) + ", 1, 7, 70)");

    EXPECT_GT(FoldAll(), 1) << "an hour a transaction";
    EXPECT_EQ(SqliteRows(Path, "SELECT minute_ms, readings, link_lost_s FROM minute"
                               " ORDER BY minute_ms"),
              (Rows{{At(T0), "1", "30.0"},
                    {At(T0 + 2 * Minute), "0", "30.0"},
                    {At(T0 + 3 * Minute), "0", "60.0"},
                    {At(T0 + 4 * Minute), "0", "15.0"},
                    {At(cutoff - Minute), "0", "60.0"}}));
    EXPECT_EQ(SqliteRows(Path, "SELECT kind, began_ms, ended_ms FROM outage ORDER BY rowid"),
              (Rows{{"no_link", At(cutoff), At(cutoff + 5000)},
                    {"receive", At(cutoff + Minute), "NULL"}}));
    EXPECT_EQ(FoldAll(), 0) << "nothing left to fold";
}

TEST_F(Retention, CountsTheIncreaseIntoAMinuteFromTheOneBeforeIt)
{
    ASSERT_TRUE(File.IsOpen()) << File.Reason();
    Insert("reading VALUES (" + At(T0) + ", 1, 10, 1), (" + At(T0 + 2 * Minute) + ", 1, 12, 1)");
    FoldAll();
    // A reading stamped into a folded minute after the clock was put back.
    Insert("reading VALUES (" + At(T0 + 2 * Minute + 30'000) + ", 1, 12.5, 3)");
    FoldAll();
    EXPECT_EQ(SqliteRows(Path, "SELECT minute_ms, total_first, total_last, tonnes, flow_mean,"
                               " flow_max, readings FROM minute ORDER BY minute_ms"),
              (Rows{{At(T0), "10.0", "10.0", "0.0", "1.0", "1.0", "1"},
                    {At(T0 + 2 * Minute), "12.0", "12.5", "2.5", "2.0", "3.0", "2"}}));
}

} // namespace
