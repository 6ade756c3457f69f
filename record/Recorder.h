#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// Writes the plant's record (record/Schema.h) as the monitor shows its
// readings and raises its alarms: every reading shown, and every outage
// from the poll that failed to the one that brings the link back.
//
// The calls come from the application's thread and return at once: they
// hand the rows to a writer thread of this object's, which opens the file
// (TRecordFile), commits each row as soon as it has it, and folds what is
// older than the kept days into minute rows (TRetention) at its start and
// then hourly. Rows that cannot be written yet, the disk stalled or full,
// wait in memory, QueueBound at most; past that they are lost, and said so.
// A file that cannot be opened is named with the reason in one line on
// standard error, and then nothing is recorded.
class TRecorder
{
public:
    enum class TOutageKind { Receive, Send, NoLink };

    // An hour of readings at one a second.
    static constexpr std::size_t QueueBound = 3600;
    static constexpr int DefaultKeepDays = 31;

    // Sets SQLite up for a process that uses it for its record alone:
    // without SQLite's count of its memory, which takes a lock at each of
    // the allocations that every commit makes. Called before anything in
    // the process uses SQLite; later, it changes nothing.
    static void SetUpSqlite();

    // The clock stamps the start's folding and the end of an outage that
    // lasts until the monitor ends.
    TRecorder(std::string path, int keepDays, const TClock& clock);
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;
    // Ends the outage that lasts, and waits for the writer to write what it
    // holds; a writer stalled on the disk is left to end on its own.
    ~TRecorder();

    using TTime = std::chrono::system_clock::time_point;

    // A poll request went out at that time, or failed to. A request written
    // ends an outage of kind Send.
    void Polled(TTime when, bool written);
    // An alarm of that kind on the port: it begins an outage at the last
    // poll, unless one of the same kind on the same port goes on.
    void Alarm(TOutageKind kind, int port);
    // A reading shown at that time; it ends the outage that goes on.
    void Reading(TTime when, int port, double total, double flow);

private:
    struct TEvent;
    struct TWriter;
    struct TOutage
    {
        TOutageKind Kind;
        int Port;
    };

    void EndOutage(TTime when);
    void Push(const TEvent& event);

    const TClock& Clock;
    std::optional<TOutage> Outage;
    TTime LastPoll{};
    std::shared_ptr<TWriter> Writer;
    std::thread Thread;
};
