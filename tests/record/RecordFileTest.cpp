/*
 * Tests how TRecordFile opens the SQLite record file for writing or reading and how it names a
 * refusal. A writer makes a missing file and its folders, sets application_id and user_version,
 * turns on WAL and makes the minute, outage and reading tables; opening again keeps the rows. Each
 * refusal leaves IsOpen false and a Reason: a foreign or newer file, a second writer, a reader of
 * a missing file, a full or read-only file system, a folder without write permission. The
 * SmallFileSystem fixture mounts a small file system, and those tests return early when Mounted is
 * false.
 */
#include "record/RecordFile.h"

#include "SmallFileSystem.h"
#include "record/Schema.h"
#include "support/SqliteFile.h"

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string Bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void WriteText(const std::string& path, const std::string& text)
{
    // Binary mode writes the text with no newline translation.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(RecordFile, NewOneIsMadeWithItsFolderInWalAndOpensAgain)
{
    QTemporaryDir dir;
    // Two folder levels that do not yet exist, so the writer must make them.
    const std::string path = dir.filePath("state/flowscale/record.sqlite3").toStdString();
    {
        TRecordFile file(path, TRecordFile::TMode::Write);
        ASSERT_TRUE(file.IsOpen()) << file.Reason();
    }
    EXPECT_EQ(SqliteValue(path, "PRAGMA application_id"),
              std::to_string(RecordSchema::ApplicationId));
    EXPECT_EQ(SqliteValue(path, "PRAGMA user_version"), std::to_string(RecordSchema::Version));
    EXPECT_EQ(SqliteValue(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(SqliteValue(path, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_schema"
                                " WHERE type = 'table' ORDER BY name)"),
              "minute,outage,reading");
    // A row added from outside must survive both openings that follow, so neither may recreate the
    // tables.
    SqliteRows(path, "INSERT INTO reading VALUES (1, 1, 2.5, 3.5)");
    TRecordFile again(path, TRecordFile::TMode::Write);
    ASSERT_TRUE(again.IsOpen()) << again.Reason();
    // A reader opens while the writer again still holds the file.
    TRecordFile reader(path, TRecordFile::TMode::Read);
    ASSERT_TRUE(reader.IsOpen()) << reader.Reason();
    EXPECT_EQ(SqliteValue(path, "SELECT count(*) FROM reading"), "1") << "nothing truncated";
}

// A file that cannot be a record of ours, made by Prepare in the folder;
// opening it for writing names the reason and leaves every byte as it was.
struct TRefusedCase
{
    const char* Name;
    std::function<void(const std::string& path)> Prepare;
    // Reason must begin with this text, checked by rfind at position 0, so any detail after it may
    // vary.
    const char* Reason;
};

class RecordFileRefuses : public ::testing::TestWithParam<TRefusedCase>
{
};

TEST_P(RecordFileRefuses, NamesTheReasonAndLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("record.sqlite3").toStdString();
    GetParam().Prepare(path);
    const std::string before = Bytes(path);
    // Both modes must refuse, and neither may change a byte.
    for (const auto mode : {TRecordFile::TMode::Write, TRecordFile::TMode::Read}) {
        TRecordFile file(path, mode);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.Reason().rfind(GetParam().Reason, 0), 0u) << file.Reason();
    }
    EXPECT_TRUE(Bytes(path) == before) << "the file changed";
    // The folder's first entry must be the file itself, so a journal or WAL file made beside it
    // can make this fail.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path().toStdString())->path(), path)
        << "no journal left beside it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFileRefuses,
    ::testing::Values(
        TRefusedCase{"TextFile",
                     [](const std::string& path) { WriteText(path, "Shift log\nnight: 412 t\n"); },
                     "not a flowscale record (not an SQLite database)"},
        TRefusedCase{"OtherDatabase",
                     [](const std::string& path) {
                         // A real SQLite database with a reading table but no application_id set,
                         // which SQLite reports as 0.
                         SqliteRows(path, "CREATE TABLE reading (time_ms, port, total, flow);"
                                          "INSERT INTO reading VALUES (1, 1, 2, 3)");
                     },
                     "not a flowscale record (application_id 0x00000000)"},
        TRefusedCase{"OtherApplication",
                     [](const std::string& path) {
                         // A database of the right form carrying another application's id.
                         SqliteRows(path, "PRAGMA application_id = 1; PRAGMA user_version = 1");
                     },
                     "not a flowscale record (application_id 0x00000001)"},
        TRefusedCase{"NewerVersion",
                     [](const std::string& path) {
                         // The schema's own id with a version one above the supported one; the
                         // reason then names 2 and 1, which holds while Version is 1.
                         SqliteRows(path, "PRAGMA application_id = " +
                                              std::to_string(RecordSchema::ApplicationId) +
                                              "; PRAGMA user_version = " +
                                              std::to_string(RecordSchema::Version + 1) +
                                              "; CREATE TABLE later (x)");
                     },
                     "written by a newer flowscale (record version 2, this one reads up to 1)"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RecordFile, SecondWriterFindsItLockedWhileReadersRead)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("record.sqlite3").toStdString();
    TRecordFile first(path, TRecordFile::TMode::Write);
    ASSERT_TRUE(first.IsOpen()) << first.Reason();
    // A second writer on the same path is refused for as long as the first is open.
    TRecordFile second(path, TRecordFile::TMode::Write);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.Reason(), "locked by another flowscale monitor");
    // The writer's lock does not keep readers out.
    TRecordFile reader(path, TRecordFile::TMode::Read);
    EXPECT_TRUE(reader.IsOpen()) << reader.Reason();
    EXPECT_EQ(SqliteValue(path, "SELECT count(*) FROM reading"), "0");

    const std::string other = dir.filePath("other.sqlite3").toStdString();
    TRecordFile beside(other, TRecordFile::TMode::Write);
    EXPECT_TRUE(beside.IsOpen()) << "a second file is a second monitor's own";
}

TEST(RecordFile, MissingOneIsNotMadeByAReader)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("record.sqlite3").toStdString();
    TRecordFile reader(path, TRecordFile::TMode::Read);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.Reason(), "no such file");
    // A failed reader must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SmallFileSystem, FullDiskIsNamed)
{
    // The 16k file system is filled by FillUp before the open, so even making the database fails.
    Mount("size=16k");
    if (!Mounted)
        return;
    FillUp(Folder);
    TRecordFile file(Folder + "/record.sqlite3", TRecordFile::TMode::Write);
    EXPECT_FALSE(file.IsOpen());
    // The reason is SQLite's own message for a full disk.
    EXPECT_EQ(file.Reason(), "database or disk is full");
}

TEST_F(SmallFileSystem, ReadOnlyFolderIsNamedForANewFileAndAnOldOne)
{
    Mount("size=1m");
    if (!Mounted)
        return;
    const std::string old = Folder + "/old.sqlite3";
    {
        TRecordFile file(old, TRecordFile::TMode::Write);
        ASSERT_TRUE(file.IsOpen()) << file.Reason();
    }
    const std::string before = Bytes(old);
    // Remounted read-only only after the old file was made, so the test covers both making a file
    // and opening one.
    Remount(MS_RDONLY);
    TRecordFile created(Folder + "/record.sqlite3", TRecordFile::TMode::Write);
    EXPECT_FALSE(created.IsOpen());
    // Here the reason is the system's error text, unlike the full disk's.
    EXPECT_EQ(created.Reason(), "Read-only file system");
    TRecordFile reopened(old, TRecordFile::TMode::Write);
    EXPECT_FALSE(reopened.IsOpen());
    EXPECT_EQ(reopened.Reason(), "Read-only file system");
    EXPECT_TRUE(Bytes(old) == before) << "the file changed";
}

TEST(RecordFile, ReadOnlyFolderOfAUserIsNamed)
{
    // Root is not stopped by a folder's permissions, so the test is skipped rather than failed.
    if (::geteuid() == 0)
        GTEST_SKIP()
            << "root may write a folder without write permission; the tmpfs case covers it";
    QTemporaryDir dir;
    std::filesystem::permissions(dir.path().toStdString(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_exec);
    TRecordFile file(dir.filePath("record.sqlite3").toStdString(), TRecordFile::TMode::Write);
    // Restores write permission before any expectation, so that the temporary folder can be
    // removed at the end.
    std::filesystem::permissions(dir.path().toStdString(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Reason(), "Permission denied");
}

} // namespace
