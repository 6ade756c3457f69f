#pragma once

#include <chrono>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

// A record read as an engineer reads it: another connection to the SQLite
// file (made when missing), the values of each row as text, "NULL" for
// none. Empty when the query fails.
inline std::vector<std::vector<std::string>> SqliteRows(const std::string& path,
                                                        const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    sqlite3* opened = nullptr;
    sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> database(opened, sqlite3_close_v2);
    sqlite3_busy_timeout(opened, 10'000);
    auto addRow = [](void* into, int columns, char** values, char**) {
        auto& row = static_cast<decltype(rows)*>(into)->emplace_back();
        for (int i = 0; i < columns; ++i)
            row.emplace_back(values[i] ? values[i] : "NULL");
        return 0;
    };
    if (sqlite3_exec(opened, sql.c_str(), addRow, &rows, nullptr) != SQLITE_OK)
        rows.clear();
    return rows;
}

// The rows of the query once they are the expected ones, waiting for a
// writer on a machine as busy as it may be; after a minute, whatever they are.
inline std::vector<std::vector<std::string>>
SqliteRowsOnce(const std::string& path, const std::string& sql,
               const std::vector<std::vector<std::string>>& expected)
{
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 6000 && (rows = SqliteRows(path, sql)) != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return rows;
}

inline std::string SqliteValue(const std::string& path, const std::string& sql)
{
    const auto rows = SqliteRows(path, sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// Another connection that holds the file's write lock while it lives, as a
// disk that stalls keeps the record's writer waiting.
class TSqliteWriteLock
{
public:
    explicit TSqliteWriteLock(const std::string& path)
    {
        sqlite3* opened = nullptr;
        sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
        Database.reset(opened);
        sqlite3_busy_timeout(opened, 10'000);
        Held = sqlite3_exec(opened, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~TSqliteWriteLock() { sqlite3_exec(Database.get(), "ROLLBACK", nullptr, nullptr, nullptr); }
    bool Held = false;

private:
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> Database{nullptr, sqlite3_close_v2};
};
