#pragma once

#include <cstdint>

struct sqlite3;

// Keeps a record bounded: the readings and outages older than a cutoff are
// folded into one row a minute of the table minute (record/Schema.h), an
// hour of them in each transaction, so that a reader or a crash never waits
// on a long one. Afterwards the record holds minute rows before the cutoff
// and readings and outages from it on, never both for one time: an outage
// that goes on past the cutoff is kept from there.
class TRetention
{
public:
    enum class TStep { Folded, Done, Failed };

    // Keeps the readings of the last keepDays days.
    TRetention(sqlite3* database, int keepDays) : Database(database), KeepDays(keepDays) {}

    // Folds the oldest hour older than the kept days before nowMs, cut at
    // a minute's start. An outage still going on lasts until nowMs.
    TStep FoldStep(std::int64_t nowMs);

private:
    struct TMinute;

    bool Fold(std::int64_t fromMs, std::int64_t toMs, std::int64_t nowMs);
    bool Exec(const char* sql) const;

    sqlite3* Database;
    int KeepDays;
};
