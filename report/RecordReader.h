#pragma once

#include "record/RecordFile.h"
#include "report/RecordData.h"

#include <stdexcept>
#include <string>

// A record that cannot be read; what() says why, in a few words.
class TRecordError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The report's questions to the plant's record, which it opens for reading
// (TRecordFile): the monitor may write it at the same time, and nothing here
// ever changes it.
class TRecordReader
{
public:
    // Throws TRecordError when the file is missing, empty, not a record of
    // ours or of a newer version.
    explicit TRecordReader(const std::string& path);

    // The readings, minutes and outages of the period, read in one snapshot.
    TRecordData Read(TSpan period) const;

private:
    TRecordFile File;
};
