/*
 * Tests TRecorder, which keeps readings and outages in the record file, with time held by a manual
 * clock. Reading stores time, port, total and flow; Polled marks a poll; Alarm opens or continues
 * an outage of a kind on a port; stopping ends any outage still open. Writes are committed while
 * it runs but land later, so tests read the file through SqliteRowsOnce until the expected rows
 * show. While the disk takes nothing, rows wait up to QueueBound and the loss is said on standard
 * error; readings older than the kept days are folded into the minute table.
 */
#include "record/Recorder.h"

#include "SmallFileSystem.h"
#include "support/ManualClock.h"
#include "support/SqliteFile.h"

#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Kind = TRecorder::TOutageKind;
using Rows = std::vector<std::vector<std::string>>;

// A recorder on a new file in a folder of the test's own, and time in the
// test's hands.
class Recorder : public ::testing::Test
{
protected:
    // Each Start builds a new recorder on the same file, as the next monitor would; emplace
    // destroys any earlier one first.
    void Start(int keepDays = TRecorder::DefaultKeepDays) { Record.emplace(Path, keepDays, Clock); }
    // Destroying the recorder writes what it still holds and ends any open outage at the clock's
    // current time.
    void Stop() { Record.reset(); }
    // Test times are offsets from the clock's wall time when the fixture was made.
    TRecorder::TTime At(std::chrono::milliseconds sinceStart) const { return Start0 + sinceStart; }
    // Milliseconds since the epoch, the form in which time_ms and the outage times are stored.
    std::string Ms(std::chrono::milliseconds sinceStart) const
    {
        return std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(At(sinceStart).time_since_epoch())
                .count());
    }
    // Reads the file until the rows match, since writes land after the call that made them, and
    // returns the rows read for the comparison.
    Rows WaitFor(const std::string& sql, const Rows& expected) const
    {
        return SqliteRowsOnce(Path, sql, expected);
    }

    QTemporaryDir Dir;
    const std::string Path = Dir.filePath("record.sqlite3").toStdString();
    TManualClock Clock;
    const TRecorder::TTime Start0 = Clock.Now().Wall;
    std::optional<TRecorder> Record;
};

// The time is the readings' key: a reply right behind another, within its
// millisecond, is kept one millisecond later, also by the next monitor.
TEST_F(Recorder, KeepsTwoReadingsOfOneMillisecondInTheirOrder)
{
    Start();
    Record->Reading(At(30ms), 1, 10.5, 250.0);
    // Both readings fall in the 30th millisecond: the second is kept at 31 ms, which pushes the 31
    // ms reading to 32 ms and, after the restart, the 32 ms reading to 33 ms.
    Record->Reading(At(30ms), 1, 10.75, 260.0);
    Record->Reading(At(31ms), 1, 11.0, 270.0);
    Stop();
    // The new recorder must take the last stored time, 32 ms, from the file to move its first
    // reading on.
    Start();
    Record->Reading(At(32ms), 1, 11.25, 280.0);
    Stop();
    EXPECT_EQ(SqliteRows(Path, "SELECT * FROM reading ORDER BY time_ms"),
              (Rows{{Ms(30ms), "1", "10.5", "250.0"},
                    {Ms(31ms), "1", "10.75", "260.0"},
                    {Ms(32ms), "1", "11.0", "270.0"},
                    {Ms(33ms), "1", "11.25", "280.0"}}));
}

TEST_F(Recorder, KeepsEveryReadingAsShownAndEachOutageFromItsPollToItsEnd)
{
    Start();
    Record->Polled(At(0ms), true);
    Record->Reading(At(30ms), 1, 10.5, 250.0);
    Record->Polled(At(1000ms), true); // unanswered: its deadline passes at 6 s
    // Opens a receive outage on port 1, dated from the poll before it at 1000 ms.
    Record->Alarm(Kind::Receive, 1);
    Record->Polled(At(7000ms), true);
    Record->Alarm(Kind::Receive, 1); // the same outage goes on
    Record->Polled(At(13000ms), false);
    Record->Alarm(Kind::Send, 1); // another kind: the receive outage ends here
    // A poll with no alarm after it ends the send outage at this poll, 14000 ms.
    Record->Polled(At(14000ms), true);
    Record->Polled(At(15000ms), true);
    Record->Alarm(Kind::Receive, 2);
    // NaN is stored as NULL and infinity as Inf; this reading also ends port 2's receive outage at
    // its own time, 21040 ms.
    Record->Reading(At(21040ms), 2, std::nan(""), std::numeric_limits<double>::infinity());
    Record->Polled(At(22000ms), false);
    // The no_link alarm that follows ends this send outage at once, so it is kept from 22000 to
    // 22000 ms.
    Record->Alarm(Kind::Send, 2);
    Record->Alarm(Kind::NoLink, 1); // raised with the same poll's alarm
    // The open no_link outage ends at the clock's time when the recorder stops, 30000 ms after the
    // start.
    Clock.Advance(30s);
    Stop(); // the last outage lasts until the end

    EXPECT_EQ(SqliteRows(Path, "SELECT * FROM reading ORDER BY rowid"),
              (Rows{{Ms(30ms), "1", "10.5", "250.0"}, {Ms(21040ms), "2", "NULL", "Inf"}}));
    EXPECT_EQ(SqliteRows(Path, "SELECT * FROM outage ORDER BY rowid"),
              (Rows{{"receive", "1", Ms(1000ms), Ms(13000ms)},
                    {"send", "1", Ms(13000ms), Ms(14000ms)},
                    {"receive", "2", Ms(15000ms), Ms(21040ms)},
                    {"send", "2", Ms(22000ms), Ms(22000ms)},
                    {"no_link", "1", Ms(22000ms), Ms(30000ms)}}));
}

TEST_F(Recorder, CommitsEachReadingWhileItRuns)
{
    Start();
    for (int second = 0; second < 3; ++second)
        Record->Reading(At(second * 1000ms), 1, second, 100.0);
    // Seen without stopping the recorder, so each reading is committed while it runs.
    EXPECT_EQ(WaitFor("SELECT count(*) FROM reading", {{"3"}}), (Rows{{"3"}}));
    Record->Alarm(Kind::Receive, 1);
    EXPECT_EQ(WaitFor("SELECT kind, ended_ms FROM outage", {{"receive", "NULL"}}),
              (Rows{{"receive", "NULL"}}))
        << "an outage that goes on has no end yet";
}

TEST_F(Recorder, OutageLeftOpenByAKilledMonitorIsClosedAtItsStart)
{
    Start();
    Record->Reading(At(0ms), 1, 1.0, 1.0);
    ASSERT_EQ(WaitFor("SELECT count(*) FROM reading", {{"1"}}), (Rows{{"1"}}));
    Stop();
    // An outage row with no end, as a monitor killed during an outage leaves it.
    SqliteRows(Path, "INSERT INTO outage VALUES ('receive', 1, " + Ms(1000ms) + ", NULL)");
    Start();
    // The next start closes it at its own start time of 1000 ms.
    EXPECT_EQ(WaitFor("SELECT ended_ms FROM outage", {{Ms(1000ms)}}), (Rows{{Ms(1000ms)}}));
}

TEST_F(Recorder, HoldsWhatTheDiskDoesNotTakeUpToItsBoundAndSaysWhatWasLost)
{
    Start();
    Record->Reading(At(0ms), 1, 0.0, 0.0);
    ASSERT_EQ(WaitFor("SELECT count(*) FROM reading", {{"1"}}), (Rows{{"1"}}));
    testing::internal::CaptureStderr();
    // Holding SQLite's write lock from outside makes every write of the recorder fail while the
    // lock lasts.
    std::optional<TSqliteWriteLock> stall(Path);
    ASSERT_TRUE(stall->Held);
    // QueueBound plus 100 readings while nothing reaches the disk, so exactly 100 are too many to
    // hold.
    const int pushed = static_cast<int>(TRecorder::QueueBound) + 100;
    for (int i = 1; i <= pushed; ++i)
        Record->Reading(At(i * 1000ms), 1, i, 0.0);
    EXPECT_EQ(SqliteValue(Path, "SELECT count(*) FROM reading"), "1") << "the disk took none";
    stall.reset();
    // After the lock goes, the first reading and QueueBound held ones are stored; with QueueBound
    // 3600 that is 3601 rows with the largest total 3600.0, so readings 3601 to 3700 were the ones
    // lost.
    const std::string all = std::to_string(1 + TRecorder::QueueBound);
    EXPECT_EQ(WaitFor("SELECT count(*), max(total) FROM reading",
                      {{all, std::to_string(TRecorder::QueueBound) + ".0"}}),
              (Rows{{all, std::to_string(TRecorder::QueueBound) + ".0"}}))
        << "the oldest kept, the newest past the bound lost";
    Stop();
    const std::string said = testing::internal::GetCapturedStderr();
    // A stall longer than the writer's patience is said, and its end too.
    const std::string file = "flowscale: record " + Path + ": ";
    const std::string stalled =
        file + "cannot write: database is locked; up to 3600 rows wait in memory\n" + file +
        "writing again\n";
    const std::string lost = file + "100 rows were lost while the disk took none\n";
    // The stall is said only when the writer gave up waiting for the lock before it was freed, so
    // the output is accepted with or without those two lines.
    EXPECT_TRUE(said == lost || said == stalled + lost) << said;
}

TEST_F(Recorder, FileThatCannotBeOpenedIsNamedOnceAndNothingIsKept)
{
    {
        // A text file where the record should be, so the open fails.
        std::ofstream(Path) << "not ours\n";
    }
    testing::internal::CaptureStderr();
    Start();
    for (int i = 0; i < 10; ++i)
        Record->Reading(At(i * 1000ms), 1, i, 0.0);
    Stop();
    // Ten readings after the failed open give one message, not one for each reading.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "flowscale: record " + Path +
                  ": not a flowscale record (not an SQLite database); recording nothing\n");
}

TEST_F(Recorder, FoldsWhatIsOlderThanTheKeptDaysAtItsStart)
{
    // One day kept.
    Start(1);
    for (int minute = 0; minute < 3; ++minute)
        Record->Reading(At(minute * 60s), 1, minute, 60.0);
    Stop();
    // A day and three minutes on, all three stored minutes lie more than a day back.
    Clock.Advance(std::chrono::hours(24) + 3min);
    Start(1);
    Record->Reading(Clock.Now().Wall, 1, 5.0, 60.0);
    // The three old readings become three minute rows, one for each minute, and only the new
    // reading stays in reading.
    EXPECT_EQ(WaitFor("SELECT count(*) FROM minute UNION ALL SELECT count(*) FROM reading",
                      {{"3"}, {"1"}}),
              (Rows{{"3"}, {"1"}}));
}

// Folding goes by the readings' own times: the first an hour past the
// start folds nothing yet, the next an hour later the first minutes.
TEST_F(Recorder, FoldsAgainWhileItRunsOnceItsReadingsAreAnHourOn)
{
    Start(1);
    for (int minute = 0; minute < 3; ++minute)
        Record->Reading(At(minute * 60s), 1, minute, 60.0);
    // Only an hour past the start, so nothing is yet more than a day old and nothing folds.
    Record->Reading(At(1h + 1min), 1, 3.0, 60.0);
    // More than a day past minutes 0 to 2, which fold into three minute rows; the 1 h 1 min
    // reading and this one stay.
    Record->Reading(At(24h + 30min), 1, 4.0, 60.0);
    EXPECT_EQ(WaitFor("SELECT count(*) FROM minute UNION ALL SELECT count(*) FROM reading",
                      {{"3"}, {"2"}}),
              (Rows{{"3"}, {"2"}}));
}

// Standard error into a file while it lives, to be read as the test goes.
class TStandardErrorFile
{
public:
    // Flushes stdio first so that text already buffered does not land in the file, then points
    // descriptor 2 at the file.
    explicit TStandardErrorFile(std::string path) : Path(std::move(path))
    {
        std::fflush(stderr);
        const int file = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~TStandardErrorFile()
    {
        // Flushes before restoring, so text written while redirected ends up in the file.
        std::fflush(stderr);
        ::dup2(Saved, STDERR_FILENO);
        ::close(Saved);
    }
    // What has been written once it holds the text, or after a minute.
    std::string Once(const std::string& text) const
    {
        std::string said;
        // Up to 6000 reads 10 ms apart, about a minute, each taking the whole file from its start.
        for (int i = 0; i < 6000 && said.find(text) == std::string::npos; ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream file(Path);
            said.assign(std::istreambuf_iterator<char>(file), {});
        }
        return said;
    }

private:
    std::string Path;
    // Initialised before the constructor's body redirects descriptor 2, so it holds the original
    // standard error.
    int Saved = ::dup(STDERR_FILENO);
};

// The disk fills while the monitor runs: the writer says so once, keeps
// the rows, and writes them all when there is room again.
TEST_F(SmallFileSystem, FullDiskWhileRecordingKeepsTheRowsUntilThereIsRoom)
{
    Mount("size=512k");
    if (!Mounted)
        return;
    const std::string path = Folder + "/record.sqlite3";
    TManualClock clock;
    const auto start = clock.Now().Wall;
    // Held in an optional so that it can be destroyed before the integrity check at the end.
    std::optional<TRecorder> record(std::in_place, path, TRecorder::DefaultKeepDays, clock);
    record->Reading(start, 1, 0.0, 0.0);
    // The first reading reaches the disk before it fills.
    ASSERT_EQ(SqliteRowsOnce(path, "SELECT count(*) FROM reading", {{"1"}}), (Rows{{"1"}}));
    FillUp(Folder);

    // Redirected only now, so only the messages about the full disk are caught.
    const TStandardErrorFile said(Dir.filePath("stderr").toStdString());
    // 3000 readings stay under the 3600 rows the message says can wait, so none should be lost.
    for (int second = 1; second <= 3000; ++second)
        record->Reading(start + std::chrono::seconds(second), 1, second, 0.0);
    const std::string file = "flowscale: record " + path + ": ";
    const std::string full =
        file + "cannot write: database or disk is full; up to 3600 rows wait in memory\n";
    EXPECT_EQ(said.Once(full), full);
    // Removing FillUp's filler makes room; the writer must notice on its own and say it is writing
    // again.
    std::filesystem::remove(Folder + "/filler");
    EXPECT_EQ(said.Once("writing again"), full + file + "writing again\n");
    // All 3001 readings arrive: the first plus the 3000 held.
    EXPECT_EQ(SqliteRowsOnce(path, "SELECT count(*) FROM reading", {{"3001"}}), (Rows{{"3001"}}));
    record.reset();
    // Writing through a full disk must leave the database consistent.
    EXPECT_EQ(SqliteValue(path, "PRAGMA integrity_check"), "ok");
}

} // namespace
