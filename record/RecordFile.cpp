#include "record/RecordFile.h"

#include "record/Schema.h"
#include "record/Statement.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// A writer that finds the file busy (a reader's checkpoint, a recovery)
// waits this long before it counts as failed.
constexpr int BusyTimeoutMs = 1000;

} // namespace

void TRecordFile::TClose::operator()(sqlite3* database) const
{
    sqlite3_close_v2(database);
}

TRecordFile::TRecordFile(std::string path, TMode mode) : FilePath(std::move(path))
{
    if (mode == TMode::Write && !LockForWriting())
        return;
    if (!Connect(mode) || !CheckIsOurs(mode == TMode::Write))
        Database.reset();
}

TRecordFile::~TRecordFile()
{
    Database.reset();
    if (LockDescriptor >= 0)
        ::close(LockDescriptor);
}

// Makes the folder and the file when missing, never truncating one that
// is there, and takes the lock that a second monitor would find taken.
bool TRecordFile::LockForWriting()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(FilePath).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error)
            return Fail("cannot make its folder: " + error.message());
    }
    LockDescriptor = ::open(FilePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (LockDescriptor < 0)
        return Fail(std::strerror(errno));
    struct stat status
    {
    };
    if (::fstat(LockDescriptor, &status) == 0 && !S_ISREG(status.st_mode))
        return Fail("not a regular file");
    if (::flock(LockDescriptor, LOCK_EX | LOCK_NB) != 0)
        return Fail(errno == EWOULDBLOCK ? "locked by another flowscale monitor"
                                         : std::strerror(errno));
    return true;
}

bool TRecordFile::Connect(TMode mode)
{
    if (mode == TMode::Read && ::access(FilePath.c_str(), R_OK) != 0)
        return Fail(std::strerror(errno));
    const int flags =
        (mode == TMode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(FilePath.c_str(), &opened, flags, nullptr);
    Database.reset(opened);
    if (result != SQLITE_OK)
        return Fail(SqliteError());
    sqlite3_extended_result_codes(opened, 1);
    sqlite3_busy_timeout(opened, BusyTimeoutMs);
    return true;
}

// Reads the marks of the file before anything could write it: a file that
// is not ours, or of a newer schema, is left untouched. A new file (no
// tables, no marks) is given ours when it may be.
bool TRecordFile::CheckIsOurs(bool mayBeNew)
{
    TStatement marks(Database.get(), "SELECT (SELECT application_id FROM pragma_application_id),"
                                     " (SELECT user_version FROM pragma_user_version),"
                                     " (SELECT count(*) FROM sqlite_schema)");
    if (!marks.Step())
        return Fail("not a record of flowscale: " + SqliteError());
    const std::int64_t applicationId = marks.Integer(0);
    const std::int64_t version = marks.Integer(1);
    const std::int64_t objects = marks.Integer(2);
    marks.Reset();
    if (applicationId == 0 && version == 0 && objects == 0)
        return mayBeNew ? MakeTables() : Fail("empty, no record yet");
    if (applicationId != RecordSchema::ApplicationId)
        return Fail("not a record of flowscale");
    if (version > RecordSchema::Version)
        return Fail("written by a newer flowscale (record version " + std::to_string(version) +
                    ", this one knows " + std::to_string(RecordSchema::Version) + ")");
    if (!mayBeNew)
        return true;
    // A first write proves that the folder and the disk take one.
    if (!UseWal())
        return false;
    if (sqlite3_exec(Database.get(), "BEGIN IMMEDIATE; COMMIT;", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        return Fail(SqliteError());
    return true;
}

// The journal beside the file, which lets readers read while the monitor
// writes; a commit is then kept through a crash of the program and, up to
// the last commits, through a power cut.
bool TRecordFile::UseWal()
{
    TStatement mode(Database.get(), "PRAGMA journal_mode=WAL");
    if (!mode.Step())
        return Fail(SqliteError());
    if (mode.Text(0) != "wal")
        return Fail("cannot keep its journal beside it");
    mode.Reset();
    if (sqlite3_exec(Database.get(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        return Fail(SqliteError());
    return true;
}

bool TRecordFile::MakeTables()
{
    // Each reading's commit writes a page of its table and one of its index
    // to the journal, with their checksums: small pages make that a third
    // of the work that SQLite's default of 4 KB would.
    if (sqlite3_exec(Database.get(), "PRAGMA page_size=1024", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        return Fail(SqliteError());
    if (!UseWal())
        return false;
    const std::string sql = std::string("BEGIN IMMEDIATE;") + RecordSchema::Tables +
                            "PRAGMA application_id=" + std::to_string(RecordSchema::ApplicationId) +
                            "; PRAGMA user_version=" + std::to_string(RecordSchema::Version) +
                            "; COMMIT;";
    if (sqlite3_exec(Database.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    const std::string reason = SqliteError();
    sqlite3_exec(Database.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return Fail(reason);
}

bool TRecordFile::Fail(std::string reason)
{
    Failure = std::move(reason);
    return false;
}

std::string TRecordFile::SqliteError() const
{
    return Database ? sqlite3_errmsg(Database.get()) : "out of memory";
}
