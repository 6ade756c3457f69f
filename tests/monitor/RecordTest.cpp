#include "MonitorFixture.h"
#include "record/Recorder.h"
#include "support/BigEndianSingle.h"
#include "support/SqliteFile.h"

#include <QTemporaryDir>
#include <thread>

using namespace std::chrono_literals;

namespace {

using S = TFrmMainWghtState;
using Rows = std::vector<std::vector<std::string>>;

// The window feeding a record on a real SQLite file, in the test's time.
class Record : public MonitorFixture
{
protected:
    void SetUp() override
    {
        Recorder.emplace(Path, TRecorder::DefaultKeepDays, Clock);
        StartWindow(true, &*Recorder);
    }
    // The scale answers the request of this tick, 40 ms later.
    void Answer(float total, float flow)
    {
        Scale.Receive();
        Clock.Advance(40ms);
        Reply(BigEndianSingle(total) + BigEndianSingle(flow));
    }
    std::string NowMs() const
    {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  Clock.Now().Wall.time_since_epoch())
                                  .count());
    }
    void Stop()
    {
        Form.reset();
        Recorder.reset();
    }
    Rows WaitFor(const std::string& sql, const Rows& expected) const
    {
        return SqliteRowsOnce(Path, sql, expected);
    }

    QTemporaryDir Dir;
    const std::string Path = Dir.filePath("record.sqlite3").toStdString();
    std::optional<TRecorder> Recorder;
};

TEST_F(Record, KeepsEveryReadingShownAndTheOutageFromTheUnansweredPollToTheNextReply)
{
    Tick();
    Answer(10.5f, 1.0f);
    const std::string shown = NowMs();
    EXPECT_EQ(Caption("WeightWPanel"), "   10.500 т");
    Tick();
    const std::string unanswered = NowMs();
    for (int i = 0; i < 5; ++i)
        Tick();
    ASSERT_TRUE(Alarm()->isVisibleTo(Form.get())) << "the receive alarm";
    Tick();
    Answer(11.0f, 0.5f);
    const std::string back = NowMs();
    Stop();

    EXPECT_EQ(SqliteRows(Path, "SELECT * FROM reading ORDER BY rowid"),
              (Rows{{shown, "1", "10.5", "1125.0"}, {back, "1", "11.0", "562.5"}}));
    EXPECT_EQ(SqliteRows(Path, "SELECT * FROM outage"), (Rows{{"receive", "1", unanswered, back}}));
}

// The disk stalls: another connection holds the record's write lock. A
// writer on the window's thread would wait a second at every tick; the
// window goes on polling and showing, and the record catches up after.
TEST_F(Record, StalledDiskDelaysNoPollAndLosesNoReading)
{
    Tick();
    Answer(1.0f, 0.0f);
    ASSERT_EQ(WaitFor("SELECT count(*) FROM reading", {{"1"}}), (Rows{{"1"}}));
    std::optional<TSqliteWriteLock> stall(Path);
    ASSERT_TRUE(stall->Held);
    for (int second = 2; second <= 20; ++second) {
        Tick();
        EXPECT_TRUE(S::RequestSent(*Form)) << "second " << second;
        Answer(static_cast<float>(second), 0.0f);
        EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral(" %1.000 т").arg(second, 4));
    }
    EXPECT_EQ(SqliteValue(Path, "SELECT count(*) FROM reading"), "1") << "the disk took none yet";
    stall.reset();
    EXPECT_EQ(WaitFor("SELECT count(*), max(total) FROM reading", {{"20", "20.0"}}),
              (Rows{{"20", "20.0"}}));
}

} // namespace
