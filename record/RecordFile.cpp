#include "record/RecordFile.h"

#include "record/Schema.h"
#include "record/Statement.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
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
// waits this long before it counts as failed; a reader held back by a
// writer's commit or checkpoint waits longer, as it has no poll to keep.
constexpr int WriterBusyTimeoutMs = 1000;
constexpr int ReaderBusyTimeoutMs = 5000;

// The path as a file: URI, every character that a URI would read otherwise
// escaped.
std::string Uri(const std::string& path)
{
    std::string uri = "file:";
    for (const char c : path) {
        if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/-._~", c) != nullptr) {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        }
    }
    return uri;
}

std::string Hex(std::int64_t value)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08llX", static_cast<unsigned long long>(value & 0xFFFFFFFF));
    return hex;
}

} // namespace

void TRecordFile::TClose::operator()(sqlite3* database) const
{
    sqlite3_close_v2(database);
}

TRecordFile::TRecordFile(std::string path, TMode mode) : FilePath(std::move(path))
{
    if (mode == TMode::Write ? !LockForWriting() : !IsReadable())
        return;
    if (Connect(FilePath, mode, false) && CheckIsOurs(mode == TMode::Write))
        return;
    if (mode == TMode::Read && NeedsImmutable()) {
        Failure.clear();
        if (Connect(Uri(FilePath) + "?immutable=1", mode, true) && CheckIsOurs(false))
            return;
    }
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

// A reader names what is plainly no record before SQLite is asked.
bool TRecordFile::IsReadable()
{
    struct stat status
    {
    };
    if (::stat(FilePath.c_str(), &status) != 0)
        return Fail(errno == ENOENT ? "no such file" : std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        return Fail("a folder, not a flowscale record");
    if (status.st_size == 0)
        return Fail("empty, nothing recorded yet");
    return true;
}

// A plain path is taken as it stands, whatever characters it holds.
bool TRecordFile::Connect(const std::string& name, TMode mode, bool isUri)
{
    const int flags = (mode == TMode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX | (isUri ? SQLITE_OPEN_URI : 0);
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(name.c_str(), &opened, flags, nullptr);
    Database.reset(opened);
    if (result != SQLITE_OK)
        return Fail("cannot be opened: " + SqliteError());
    sqlite3_extended_result_codes(opened, 1);
    sqlite3_busy_timeout(opened, mode == TMode::Read ? ReaderBusyTimeoutMs : WriterBusyTimeoutMs);
    return true;
}

// A record in a folder this user may not write, with no monitor writing it
// (no WAL file), has its WAL index nowhere to be made: it is then read as a
// file that nobody changes.
bool TRecordFile::NeedsImmutable() const
{
    if (!Database)
        return false;
    const int error = sqlite3_errcode(Database.get()) & 0xFF;
    return (error == SQLITE_READONLY || error == SQLITE_CANTOPEN) &&
           ::access((FilePath + "-wal").c_str(), F_OK) != 0;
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
        return Fail((sqlite3_errcode(Database.get()) & 0xFF) == SQLITE_NOTADB
                        ? "not a flowscale record (not an SQLite database)"
                        : "cannot be read: " + SqliteError());
    const std::int64_t applicationId = marks.Integer(0);
    const std::int64_t version = marks.Integer(1);
    const std::int64_t objects = marks.Integer(2);
    marks.Reset();
    if (applicationId == 0 && version == 0 && objects == 0)
        return mayBeNew ? MakeTables() : Fail("empty, no tables");
    if (applicationId != RecordSchema::ApplicationId)
        return Fail("not a flowscale record (application_id " + Hex(applicationId) + ")");
    if (version > RecordSchema::Version)
        return Fail("written by a newer flowscale (record version " + std::to_string(version) +
                    ", this one reads up to " + std::to_string(RecordSchema::Version) + ")");
    if (!HasTables())
        return Fail("empty, its tables not made yet");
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
    // Each reading's commit writes the last page of its table to the
    // journal, with its checksum: small pages make that a fraction of the
    // work that SQLite's default of 4 KB would.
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

bool TRecordFile::HasTables() const
{
    TStatement tables(Database.get(), "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"
                                      " AND name IN ('reading', 'outage', 'minute')");
    return tables.Step() && tables.Integer(0) == 3;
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
