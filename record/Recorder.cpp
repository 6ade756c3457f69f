#include "record/Recorder.h"

#include "record/RecordFile.h"
#include "record/Retention.h"
#include "record/Statement.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sqlite3.h>
#include <utility>
#include <vector>

namespace {

// How often the writer folds old readings, by the readings' own times.
constexpr std::int64_t FoldEveryMs = 3'600'000;
// How long a writer that failed waits before it tries again.
constexpr std::chrono::seconds RetryAfter{1};
// How long the end waits for the writer: enough to commit what it holds on
// a disk that answers, far less than a stalled one would keep it.
constexpr std::chrono::seconds EndTime{2};

std::int64_t Milliseconds(TRecorder::TTime time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

const char* KindName(TRecorder::TOutageKind kind)
{
    switch (kind) {
    case TRecorder::TOutageKind::Receive:
        return "receive";
    case TRecorder::TOutageKind::Send:
        return "send";
    case TRecorder::TOutageKind::NoLink:
        break;
    }
    return "no_link";
}

// The writer's statements, prepared once.
struct TWriteStatements
{
    explicit TWriteStatements(sqlite3* database)
        : Begin(database, "BEGIN IMMEDIATE"), Commit(database, "COMMIT"),
          Rollback(database, "ROLLBACK"),
          Reading(database, "INSERT INTO reading VALUES (?1, ?2, ?3, ?4)"),
          Began(database, "INSERT INTO outage VALUES (?1, ?2, ?3, NULL)"),
          Ended(database, "UPDATE outage SET ended_ms = ?1 WHERE rowid = ?2")
    {
    }
    TStatement Begin, Commit, Rollback, Reading, Began, Ended;
};

} // namespace

// A row for the writer: a reading, the start of an outage, or the end of
// the outage begun last.
struct TRecorder::TEvent
{
    enum class TType { Reading, Began, Ended } Type;
    std::int64_t TimeMs;
    int Port = 0;
    TOutageKind Kind = TOutageKind::Receive;
    double Total = 0;
    double Flow = 0;
};

// What the writer thread shares with its TRecorder, and keeps when left behind.
struct TRecorder::TWriter
{
    std::string Path;
    int KeepDays;
    std::int64_t StartMs;

    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<TEvent> Queue;
    bool Closed = false; // the file could not be opened: nothing is kept
    bool Stopping = false;
    bool Ended = false;
    std::size_t Lost = 0;

    void Run();
    void Serve(TRecordFile& file);
    // Writes the events in one transaction; why it failed, empty when it did not.
    std::string Write(sqlite3* database, TWriteStatements& sql, const std::vector<TEvent>& events);
    static bool Insert(TStatement& reading, const TEvent& event);
    void Say(const std::string& what) const;

    // The row of the outage begun last while it goes on.
    std::optional<std::int64_t> OpenOutage;
};

void TRecorder::SetUpSqlite()
{
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

TRecorder::TRecorder(std::string path, int keepDays, const TClock& clock)
    : Clock(clock), Writer(std::make_shared<TWriter>())
{
    Writer->Path = std::move(path);
    Writer->KeepDays = keepDays;
    Writer->StartMs = Milliseconds(Clock.Now().Wall);
    Thread = std::thread([writer = Writer] { writer->Run(); });
}

TRecorder::~TRecorder()
{
    if (Outage)
        EndOutage(Clock.Now().Wall);
    std::unique_lock lock(Writer->Mutex);
    Writer->Stopping = true;
    Writer->Changed.notify_all();
    const bool ended = Writer->Changed.wait_for(lock, EndTime, [this] { return Writer->Ended; });
    lock.unlock();
    if (ended)
        Thread.join();
    else
        Thread.detach();
}

void TRecorder::Polled(TTime when, bool written)
{
    LastPoll = when;
    if (written && Outage && Outage->Kind == TOutageKind::Send)
        EndOutage(when);
}

void TRecorder::Alarm(TOutageKind kind, int port)
{
    if (Outage && Outage->Kind == kind && Outage->Port == port)
        return;
    if (Outage)
        EndOutage(LastPoll);
    Outage = TOutage{kind, port};
    Push({TEvent::TType::Began, Milliseconds(LastPoll), port, kind});
}

void TRecorder::Reading(TTime when, int port, double total, double flow)
{
    if (Outage)
        EndOutage(when);
    Push({TEvent::TType::Reading, Milliseconds(when), port, TOutageKind::Receive, total, flow});
}

void TRecorder::EndOutage(TTime when)
{
    Outage.reset();
    Push({TEvent::TType::Ended, Milliseconds(when)});
}

// Wakes the writer once the queue is free again, so that it does not wake
// only to wait for the lock.
void TRecorder::Push(const TEvent& event)
{
    {
        const std::lock_guard lock(Writer->Mutex);
        if (Writer->Closed)
            return;
        if (Writer->Queue.size() >= QueueBound) {
            ++Writer->Lost;
            return;
        }
        Writer->Queue.push_back(event);
    }
    Writer->Changed.notify_all();
}

void TRecorder::TWriter::Run()
{
    {
        TRecordFile file(Path, TRecordFile::TMode::Write);
        if (file.IsOpen())
            Serve(file);
        else
            Say(file.Reason() + "; recording nothing");
    }
    const std::lock_guard lock(Mutex);
    Closed = true;
    Queue.clear();
    Ended = true;
    Changed.notify_all();
}

// Writes what comes as it comes, each batch in one transaction; what fails
// to be written stays queued and is tried again. Between the batches it
// folds, one bounded step at a time, at its start and then hourly.
void TRecorder::TWriter::Serve(TRecordFile& file)
{
    sqlite3* database = file.Connection();
    // A monitor that was killed left its last outage open; when it ended is
    // not known, only that it began.
    sqlite3_exec(database, "UPDATE outage SET ended_ms = began_ms WHERE ended_ms IS NULL", nullptr,
                 nullptr, nullptr);
    TWriteStatements sql(database);
    TRetention retention(database, KeepDays);
    std::int64_t foldFor = StartMs; // the time of the fold under way
    bool folding = true;
    std::int64_t foldedAt = StartMs;
    bool failing = false;
    std::vector<TEvent> events; // a copy of the queue, its memory kept from batch to batch
    std::unique_lock lock(Mutex);
    for (;;) {
        if (failing)
            Changed.wait_for(lock, RetryAfter);
        else
            Changed.wait(lock, [&] { return !Queue.empty() || Stopping || folding; });
        if (Queue.empty() && Stopping)
            return;
        events.assign(Queue.begin(), Queue.end());
        const bool lastTry = Stopping;
        lock.unlock();
        if (events.empty()) {
            folding = retention.FoldStep(foldFor) == TRetention::TStep::Folded;
            lock.lock();
            continue;
        }
        const std::string failure = Write(database, sql, events);
        const bool written = failure.empty();
        if (written && failing)
            Say("writing again");
        if (!written && !failing)
            Say("cannot write: " + failure + "; up to " + std::to_string(QueueBound) +
                " rows wait in memory");
        failing = !written;
        const std::int64_t latestMs = events.back().TimeMs;
        if (written && std::abs(latestMs - foldedAt) >= FoldEveryMs) {
            foldFor = foldedAt = latestMs;
            folding = true;
        }
        lock.lock();
        std::size_t lost = 0;
        if (written) {
            Queue.erase(Queue.begin(), Queue.begin() + static_cast<std::ptrdiff_t>(events.size()));
            lost = std::exchange(Lost, 0);
        }
        const bool done = lastTry && (failing || Queue.empty());
        if (lost > 0) {
            lock.unlock(); // standard error may block; the window's thread must not
            Say(std::to_string(lost) + " rows were lost while the disk took none");
            lock.lock();
        }
        if (done)
            return;
    }
}

std::string TRecorder::TWriter::Write(sqlite3* database, TWriteStatements& sql,
                                      const std::vector<TEvent>& events)
{
    // A reading alone, the usual case, is its own transaction: SQLite's
    // statement commits it without the cost of BEGIN and COMMIT.
    if (events.size() == 1 && events.front().Type == TEvent::TType::Reading) {
        if (Insert(sql.Reading, events.front()))
            return {};
        return sqlite3_errmsg(database);
    }
    if (sql.Begin.Run() != SQLITE_DONE)
        return sqlite3_errmsg(database);
    std::optional<std::int64_t> open = OpenOutage;
    bool ok = true;
    for (const TEvent& event : events) {
        switch (event.Type) {
        case TEvent::TType::Reading:
            ok = Insert(sql.Reading, event);
            break;
        case TEvent::TType::Began:
            if (open)
                ok = sql.Ended.Bind(1, event.TimeMs).Bind(2, *open).Run() == SQLITE_DONE;
            sql.Began.Bind(1, KindName(event.Kind)).Bind(2, std::int64_t{event.Port});
            ok = ok && sql.Began.Bind(3, event.TimeMs).Run() == SQLITE_DONE;
            open = sqlite3_last_insert_rowid(database);
            break;
        case TEvent::TType::Ended:
            if (open)
                ok = sql.Ended.Bind(1, event.TimeMs).Bind(2, *open).Run() == SQLITE_DONE;
            open.reset();
            break;
        }
        if (!ok)
            break;
    }
    if (ok && sql.Commit.Run() == SQLITE_DONE) {
        OpenOutage = open;
        return {};
    }
    std::string failure = sqlite3_errmsg(database);
    sql.Rollback.Run();
    return failure;
}

// A second reading in the same millisecond, such as an unasked reply's, is
// kept at the next free one: the time is the table's key.
bool TRecorder::TWriter::Insert(TStatement& reading, const TEvent& event)
{
    for (std::int64_t timeMs = event.TimeMs;; ++timeMs) {
        reading.Bind(1, timeMs).Bind(2, std::int64_t{event.Port});
        const int result = reading.Bind(3, event.Total).Bind(4, event.Flow).Run();
        if (result != SQLITE_CONSTRAINT_PRIMARYKEY)
            return result == SQLITE_DONE;
    }
}

void TRecorder::TWriter::Say(const std::string& what) const
{
    std::fprintf(stderr, "flowscale: record %s: %s\n", Path.c_str(), what.c_str());
}
