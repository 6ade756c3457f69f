// The size of a record after a long run: one reading a second for the given
// days (a year unless told), an hour of them a transaction (the monitor
// commits each on its own, to the same rows), folded hourly with the
// readings of the last keep days kept, as the monitor folds them. Prints the
// file's size then, in MB.
//
//   flowscale-record-size [DAYS [KEEP_DAYS]]

#include "record/RecordFile.h"
#include "record/Recorder.h"
#include "record/Retention.h"
#include "record/Statement.h"

#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>

namespace {

constexpr std::int64_t HourMs = 3'600'000;
constexpr std::int64_t Start = 1'800'000'000'000;

// An hour of readings: a flow that wanders between 200 and 600 t/h, the
// total growing with it, as a belt's values have as many digits as that.
void WriteHour(sqlite3* database, TStatement& insert, std::int64_t hourMs, double& total)
{
    sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
    for (std::int64_t ms = hourMs; ms < hourMs + HourMs; ms += 1000) {
        const double flow = static_cast<float>(400 + 200 * std::sin(static_cast<double>(ms) / 7e6));
        total = static_cast<float>(total + flow / 3600);
        insert.Bind(1, ms).Bind(2, std::int64_t{1}).Bind(3, total).Bind(4, flow).Run();
    }
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    const int days = argc > 1 ? std::atoi(argv[1]) : 365;
    const int keepDays = argc > 2 ? std::atoi(argv[2]) : TRecorder::DefaultKeepDays;
    QTemporaryDir dir;
    const std::string path = dir.filePath("record.sqlite3").toStdString();
    TRecordFile file(path, TRecordFile::TMode::Write);
    if (!file.IsOpen()) {
        std::fprintf(stderr, "flowscale-record-size: %s: %s\n", path.c_str(),
                     file.Reason().c_str());
        return EXIT_FAILURE;
    }
    sqlite3* database = file.Connection();
    TStatement insert(database, "INSERT INTO reading VALUES (?1, ?2, ?3, ?4)");
    TRetention retention(database, keepDays);
    double total = 0;
    for (std::int64_t hour = 0; hour < days * 24; ++hour) {
        const std::int64_t hourMs = Start + hour * HourMs;
        WriteHour(database, insert, hourMs, total);
        while (retention.FoldStep(hourMs + HourMs) == TRetention::TStep::Folded) {
        }
    }
    sqlite3_exec(database, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    const auto bytes = std::filesystem::file_size(path);
    std::printf("%d days, the last %d kept as readings: %.1f MB (%ju bytes)\n", days, keepDays,
                static_cast<double>(bytes) / 1e6, static_cast<std::uintmax_t>(bytes));
    return EXIT_SUCCESS;
}
