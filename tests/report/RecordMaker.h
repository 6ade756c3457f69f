/*
 * Test helper that makes a record database at a temporary path unique to the process and the given
 * name, and deletes it when the helper goes. The constructor clears any leftover files, opens the
 * database, and creates the tables. It then stamps an application id and a version, which callers
 * can override to make foreign or newer records. Reading, Outage and Minute write their values
 * into INSERT text that Exec runs; Exec throws with the statement and SQLite's message when a
 * statement fails. Copying is deleted because each copy would close the same handle and remove the
 * same files.
 */
#pragma once

#include "record/Schema.h"
#include "report/LocalTime.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

// A record on disk, made as the monitor makes it: the schema of
// record/Schema.h, its application_id and user_version, the WAL journal.
// The connection stays open for the maker's lifetime, so a test can also
// write while the report reads.
class TRecordMaker
{
public:
    explicit TRecordMaker(const std::string& name,
                          std::int32_t application = RecordSchema::ApplicationId,
                          std::int32_t version = RecordSchema::Version)
        : Path(std::filesystem::temp_directory_path() /
               ("flowscale-report-test-" + std::to_string(getpid()) + "-" + name + ".sqlite3"))
    {
        // Files left by an earlier run with the same pid and name are removed, along with their
        // -wal and -shm files, so the schema is made on a new file.
        Remove();
        if (sqlite3_open(Path.c_str(), &Database) != SQLITE_OK)
            throw std::runtime_error("cannot make " + Path.string());
        Exec("PRAGMA journal_mode = WAL");
        Exec(RecordSchema::Tables);
        Exec("PRAGMA application_id = " + std::to_string(application));
        Exec("PRAGMA user_version = " + std::to_string(version));
    }
    ~TRecordMaker()
    {
        sqlite3_close(Database);
        Remove();
    }
    TRecordMaker(const TRecordMaker&) = delete;
    TRecordMaker& operator=(const TRecordMaker&) = delete;

    void Exec(const std::string& sql)
    {
        char* message = nullptr;
        // sqlite3_exec runs every statement in the text, so RecordSchema::Tables may hold several.
        // SQLite may report no message, and then "?" stands in its place.
        if (sqlite3_exec(Database, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string why = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + why);
        }
    }

    // A value of no number is NULL, as the monitor stores it.
    void Reading(TMillis time, std::optional<double> total, std::optional<double> flow,
                 int port = 1)
    {
        Exec("INSERT INTO reading VALUES (" + std::to_string(time) + ", " + std::to_string(port) +
             ", " + Value(total) + ", " + Value(flow) + ")");
    }

    void Outage(TMillis began, std::optional<TMillis> ended, const char* kind = "receive")
    {
        Exec(std::string("INSERT INTO outage VALUES ('") + kind + "', 1, " + std::to_string(began) +
             ", " + (ended ? std::to_string(*ended) : "NULL") + ")");
    }

    // The arguments are in the order of the minute table's columns: the minute's start, first and
    // last total, tonnes, falls, the low, mean and high flow, the readings, and the seconds lost.
    void Minute(TMillis start, double first, double last, double tonnes, int falls, double low,
                double mean, double high, int readings, double lost)
    {
        Exec("INSERT INTO minute VALUES (" + std::to_string(start) + ", " + Value(first) + ", " +
             Value(last) + ", " + Value(tonnes) + ", " + std::to_string(falls) + ", " + Value(low) +
             ", " + Value(mean) + ", " + Value(high) + ", " + std::to_string(readings) + ", " +
             Value(lost) + ")");
    }

    const std::filesystem::path Path;

private:
    // "%.17g" prints enough digits for the double to read back unchanged. Infinity would print as
    // inf, which SQLite does not read as a number, so it is written as ±1e999.
    static std::string Value(std::optional<double> value)
    {
        if (!value)
            return "NULL";
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", *value);
        // SQLite reads 1e999 as its REAL infinity.
        return std::isinf(*value) ? (*value < 0 ? "-1e999" : "1e999") : text;
    }

    void Remove()
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(Path.string() + suffix);
    }

    // The handle is set by sqlite3_open in the constructor and closed in the destructor.
    sqlite3* Database = nullptr;
};
