#pragma once

#include <memory>
#include <string>

struct sqlite3;

// One open record: the SQLite file of the plant's readings and outages
// (record/Schema.h). Opened for writing, it is made with its folder when
// missing, given the tables when new, put in WAL mode, and held with an
// exclusive lock on the file, so that no second monitor writes it while
// readers go on reading. Opened for reading, it is never written: a reader
// sees the last commit of a monitor writing it at the same time, and reads
// a record in a folder it may not write as a file that nobody changes.
//
// A file that is not a record of ours, or of a newer schema, is left as it
// is, byte for byte: the object stays closed and Reason says why.
class TRecordFile
{
public:
    enum class TMode { Read, Write };

    TRecordFile(std::string path, TMode mode);
    TRecordFile(const TRecordFile&) = delete;
    TRecordFile& operator=(const TRecordFile&) = delete;
    ~TRecordFile();

    bool IsOpen() const { return Database != nullptr; }
    // Why the file could not be opened, in a few words ("not a flowscale
    // record (not an SQLite database)", "locked by another flowscale
    // monitor", ...); empty when open.
    const std::string& Reason() const { return Failure; }
    const std::string& Path() const { return FilePath; }
    // The connection, for the thread that opened the file; null when closed.
    sqlite3* Connection() const { return Database.get(); }

private:
    struct TClose
    {
        void operator()(sqlite3* database) const;
    };

    bool LockForWriting();
    bool IsReadable();
    // Opens the path, or a file: URI.
    bool Connect(const std::string& name, TMode mode, bool isUri);
    bool NeedsImmutable() const;
    bool CheckIsOurs(bool mayBeNew);
    bool HasTables() const;
    bool UseWal();
    bool MakeTables();
    bool Fail(std::string reason);
    std::string SqliteError() const;

    std::string FilePath;
    std::string Failure;
    // The lock outlives the connection: closing its descriptor last keeps
    // SQLite's own locks on the file, which closing any descriptor drops.
    int LockDescriptor = -1;
    std::unique_ptr<sqlite3, TClose> Database;
};
