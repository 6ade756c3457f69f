#pragma once

#include "report/RecordData.h"

#include <memory>
#include <stdexcept>
#include <string>

struct sqlite3;

// A record that cannot be read; what() says why, in a few words.
class TRecordError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The plant's record, opened read-only: the monitor may write it at the same
// time (its WAL journal lets a reader see the last commit), and nothing here
// ever changes it.
class TRecordFile
{
public:
    // Throws TRecordError when the file is missing, empty, not a record of
    // ours or of a newer version.
    explicit TRecordFile(const std::string& path);

    // The readings, minutes and outages of the period, read in one snapshot.
    TRecordData Read(TSpan period) const;

private:
    struct TClose
    {
        void operator()(sqlite3* database) const;
    };

    // The plain path is taken as it stands, whatever characters it holds.
    void Open(const std::string& name, int flags);
    void Check() const;

    std::unique_ptr<sqlite3, TClose> Database;
};
