// End to end: the real flowscale-report binary on real record files. Its
// CSV byte for byte in two locales, the table's separator, its refusals of
// records it cannot read, its picture read back, and its reading of a
// record that another connection is writing.

#include "RecordMaker.h"
#include "ReportRun.h"
#include "TimeZone.h"
#include "report/FlowPlot.h"
#include "report/RecordReader.h"
#include "report/ReportOptions.h"
#include "support/GeneratedLocales.h"

#include <QColor>
#include <QImage>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using TChanges = std::map<std::string, std::optional<std::string>>;

// Around the night on which Berlin puts its clocks back, 2026-10-25.
void FillAroundTheChange(TRecordMaker& record)
{
    record.Reading(Utc(2026, 10, 24, 8, 0), 1000.5, 250.25);
    record.Outage(Utc(2026, 10, 24, 17, 59, 30), Utc(2026, 10, 24, 18, 0));
    record.Reading(Utc(2026, 10, 24, 18, 0), 1100.75, 300);
    record.Reading(Utc(2026, 10, 25, 1, 30), 1200, 0.5);
    // The terminal's total was reset.
    record.Reading(Utc(2026, 10, 25, 11, 0), 10, 100);
}

const std::vector<std::string> AroundTheChange{"--from",     "2026-10-24", "--to",
                                               "2026-10-25", "--shifts",   "18:00,06:00"};

// The locale's LC_NUMERIC for the run, the rest C.UTF-8.
TChanges Locale(const std::string& numeric)
{
    return {{"TZ", "Europe/Berlin"},
            {"LC_ALL", std::nullopt},
            {"LANG", "C.UTF-8"},
            {"LC_NUMERIC", numeric},
            {"LOCPATH", TGeneratedLocales::Folder().string()}};
}

class ReportBinary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = TGeneratedLocales::Missing())
            GTEST_SKIP() << *missing;
        TGeneratedLocales::Generate("ru_RU.UTF-8", "UTF-8",
                                    "LC_NUMERIC\ncopy \"ru_RU\"\nEND LC_NUMERIC\nLC_TIME\ncopy "
                                    "\"ru_RU\"\nEND LC_TIME\n");
    }
};

TEST_F(ReportBinary, CsvIsTheSameInEveryLocale)
{
    TRecordMaker record("csv");
    FillAroundTheChange(record);
    std::vector<std::string> args = AroundTheChange;
    args.insert(args.end(), {"--record", record.Path.string(), "--csv"});
    // Rows in which nothing was recorded are left out; the night shift
    // lasts 13 hours, and its end has the winter's offset.
    const std::string expected =
        "start,end,tonnes,flow_min,flow_mean,flow_max,readings,link_lost_s\n"
        "2026-10-24T06:00:00+02:00,2026-10-24T18:00:00+02:00,0.000,250.250,250.250,250.250,1,0.0\n"
        "2026-10-24T18:00:00+02:00,2026-10-25T06:00:00+01:00,199.500,0.500,150.250,300.000,2,"
        "30.0\n"
        "2026-10-25T06:00:00+01:00,2026-10-25T18:00:00+01:00,0.000,100.000,100.000,100.000,1,0.0\n";
    for (const char* locale : {"C.UTF-8", "ru_RU.UTF-8"}) {
        const auto run = TReportRun::Of(args, Locale(locale));
        EXPECT_EQ(run.Status, 0) << locale << ": " << run.Err;
        EXPECT_EQ(run.Out, expected) << locale;
        EXPECT_EQ(run.Err, "") << locale;
    }
    args.push_back("--readings");
    const auto readings = TReportRun::Of(args, Locale("ru_RU.UTF-8"));
    EXPECT_EQ(readings.Out, "time,port,total,flow\n"
                            "2026-10-24T10:00:00.000+02:00,1,1000.500,250.250\n"
                            "2026-10-24T20:00:00.000+02:00,1,1100.750,300.000\n"
                            "2026-10-25T02:30:00.000+01:00,1,1200.000,0.500\n"
                            "2026-10-25T12:00:00.000+01:00,1,10.000,100.000\n");
}

// Characters, not bytes.
std::size_t Width(const std::string& line)
{
    return static_cast<std::size_t>(QString::fromStdString(line).size());
}

TEST_F(ReportBinary, TableUsesTheSeparatorOfTheLocale)
{
    TRecordMaker record("table");
    FillAroundTheChange(record);
    std::vector<std::string> args = AroundTheChange;
    args.insert(args.end(), {"--record", record.Path.string()});
    for (const auto& [locale, point] :
         std::vector<std::pair<std::string, std::string>>{{"C.UTF-8", "."}, {"ru_RU.UTF-8", ","}}) {
        const auto run = TReportRun::Of(args, Locale(locale));
        EXPECT_EQ(run.Status, 0) << locale << ": " << run.Err;
        std::vector<std::string> lines;
        std::istringstream in(run.Out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_GE(lines.size(), 9u) << run.Out;
        EXPECT_EQ(lines[0], "Flow from 2026-10-24 06:00 CEST to 2026-10-26 06:00 CET");
        EXPECT_THAT(lines[2], HasSubstr("Start")) << locale;
        EXPECT_THAT(lines[2], HasSubstr("Link lost s")) << locale;
        // The header and the three rows, aligned: one width, and the
        // numbers right-aligned to the header's end.
        for (std::size_t i = 3; i < 6; ++i)
            EXPECT_EQ(Width(lines[i]), Width(lines[2])) << locale << '\n' << run.Out;
        EXPECT_THAT(lines[3], HasSubstr("2026-10-24 06:00 CEST  2026-10-24 18:00 CEST"));
        EXPECT_THAT(lines[4], HasSubstr("199" + point + "500 ")) << locale;
        EXPECT_THAT(lines[4], HasSubstr("150" + point + "250")) << locale;
        EXPECT_THAT(lines[4], HasSubstr("30" + point + "0")) << locale;
        // The row in which the total fell is marked and explained.
        EXPECT_THAT(lines[5], HasSubstr("0" + point + "000*")) << locale;
        EXPECT_THAT(lines[4], Not(HasSubstr("*"))) << locale;
        EXPECT_THAT(run.Out, HasSubstr("* The total fell in this row")) << locale;
        // Under the rows, the whole period.
        EXPECT_EQ(lines[6], "");
        EXPECT_THAT(lines[7], ::testing::StartsWith("In all  "));
        EXPECT_THAT(lines[7], HasSubstr(" 199" + point + "500*")) << locale;
        EXPECT_THAT(lines[7], HasSubstr(" 4 ")) << locale;
        EXPECT_EQ(Width(lines[7]), Width(lines[2])) << locale << '\n' << run.Out;
    }
}

TEST_F(ReportBinary, PeriodWithoutReadingsIsAnEmptyTable)
{
    TRecordMaker record("quiet");
    record.Reading(Utc(2026, 10, 20, 8, 0), 1, 1);
    std::vector<std::string> args = AroundTheChange;
    args.insert(args.end(), {"--record", record.Path.string()});
    const auto table = TReportRun::Of(args, Locale("C.UTF-8"));
    EXPECT_EQ(table.Status, 0);
    EXPECT_THAT(table.Out, HasSubstr("Start"));
    EXPECT_EQ(std::count(table.Out.begin(), table.Out.end(), '\n'), 3) << table.Out;
    args.push_back("--csv");
    const auto csv = TReportRun::Of(args, Locale("C.UTF-8"));
    EXPECT_EQ(csv.Status, 0);
    EXPECT_EQ(csv.Out, "start,end,tonnes,flow_min,flow_mean,flow_max,readings,link_lost_s\n");
}

TEST(ReportErrors, RecordsItCannotReadGiveOneLineAndStatusOne)
{
    const fs::path folder =
        fs::temp_directory_path() / ("flowscale-report-errors-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "zero.sqlite3");
    std::ofstream(folder / "notes.sqlite3") << "shift notes: belt 2 stopped at 03:10\n";
    {
        // An SQLite file with no tables.
        sqlite3* database = nullptr;
        sqlite3_open((folder / "bare.sqlite3").c_str(), &database);
        sqlite3_exec(database, "CREATE TABLE t (a); DROP TABLE t", nullptr, nullptr, nullptr);
        sqlite3_close(database);
    }
    TRecordMaker foreign("foreign", 0x12345678);
    TRecordMaker newer("newer", RecordSchema::ApplicationId, RecordSchema::Version + 1);
    const std::vector<std::pair<fs::path, std::string>> cases{
        {folder / "missing.sqlite3", "no such file"},
        {folder / "zero.sqlite3", "empty, nothing recorded yet"},
        {folder / "bare.sqlite3", "empty, no tables"},
        {folder / "notes.sqlite3", "not a flowscale record (not an SQLite database)"},
        {foreign.Path, "not a flowscale record (application_id 0x12345678)"},
        {newer.Path, "written by a newer flowscale (record version 2, this one reads up to 1)"},
        {folder, "a folder, not a flowscale record"},
    };
    for (const auto& [path, reason] : cases) {
        const auto run = TReportRun::Of({"--record", path.string()});
        EXPECT_EQ(run.Status, 1) << path;
        EXPECT_EQ(run.Err, "flowscale-report: " + path.string() + ": " + reason + "\n");
        EXPECT_EQ(run.Out, "") << path;
    }
    // Nothing was made where nothing was.
    EXPECT_FALSE(fs::exists(folder / "missing.sqlite3"));
    fs::remove_all(folder);
}

TEST(ReportErrors, CommandLine)
{
    const auto help = TReportRun::Of({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_THAT(help.Out, HasSubstr("--shifts HH:MM,..."));
    const auto unknown = TReportRun::Of({"--week"});
    EXPECT_EQ(unknown.Status, 2);
    EXPECT_EQ(unknown.Err, "flowscale-report: unknown option --week\n" +
                               std::string(TReportOptions::Usage) + "\n");
    const auto date = TReportRun::Of({"--from", "17.12.2026"});
    EXPECT_EQ(date.Status, 2);
    EXPECT_THAT(date.Err, HasSubstr("--from needs a local date"));
}

TEST(ReportReadOnly, ReadsWhileAnotherConnectionWrites)
{
    const TTimeZone zone("UTC");
    TRecordMaker record("writing");
    for (int second = 0; second < 100; ++second)
        record.Reading(Utc(2026, 12, 16, 8, 0, second), second, 3600);
    const std::vector<std::string> args{"--record", record.Path.string(), "--from", "2026-12-16",
                                        "--to",     "2026-12-16",         "--csv"};
    const TChanges utc{{"TZ", "UTC"}};
    const auto files = [&] {
        return TReportRun::Read(record.Path.string()) +
               TReportRun::Read(record.Path.string() + "-wal");
    };
    const std::string before = files();
    const auto idle = TReportRun::Of(args, utc);
    EXPECT_EQ(idle.Status, 0) << idle.Err;
    EXPECT_THAT(idle.Out, HasSubstr(",99.000,3600.000,3600.000,3600.000,100,0.0\n"));
    EXPECT_EQ(files(), before) << "the report changed the record";
    // A write transaction of the monitor, not committed yet: the report
    // reads the last commit, and does not wait for the writer.
    record.Exec("BEGIN IMMEDIATE");
    record.Reading(Utc(2026, 12, 16, 8, 2), 1000, 3600);
    const auto busy = TReportRun::Of(args, utc);
    EXPECT_EQ(busy.Status, 0) << busy.Err;
    EXPECT_THAT(busy.Out, HasSubstr(",100,0.0\n"));
    // The writer was not held up by the reader, and its commit is seen next.
    record.Exec("COMMIT");
    const auto after = TReportRun::Of(args, utc);
    EXPECT_THAT(after.Out, HasSubstr(",1000.000,3600.000,3600.000,3600.000,101,0.0\n"));
}

// A record that the monitor is not writing, in a folder that the reader may
// not write: no WAL index can be made beside it, and it is read all the same.
TEST(ReportReadOnly, ReadsARecordInAFolderItMayNotWrite)
{
    const fs::path folder =
        fs::temp_directory_path() / ("flowscale-report-folder-" + std::to_string(getpid()));
    fs::create_directories(folder);
    {
        TRecordMaker record("closed");
        record.Reading(Utc(2026, 12, 16, 8, 0), 1, 60);
        record.Reading(Utc(2026, 12, 16, 9, 0), 61, 60);
        record.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        fs::copy_file(record.Path, folder / "record.sqlite3");
    }
    // Root may write any folder: the reader is then the user nobody, who
    // runs a copy of the program, since the build folder may be closed to him.
    std::vector<std::string> through;
    const fs::path program = folder / "flowscale-report";
    fs::copy_file(FLOWSCALE_REPORT, program);
    if (getuid() == 0)
        through = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const auto run = TReportRun::Of({"--record", (folder / "record.sqlite3").string(), "--from",
                                     "2026-12-16", "--to", "2026-12-16", "--csv"},
                                    {{"TZ", "UTC"}}, through, program.string());
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_THAT(run.Out, HasSubstr(",60.000,60.000,60.000,60.000,2,0.0\n"));
    EXPECT_FALSE(fs::exists(folder / "record.sqlite3-wal"));
    fs::permissions(folder, fs::perms::owner_all);
    fs::remove_all(folder);
}

TEST(ReportPlot, PictureShowsTheFlowAndTheOutages)
{
    const TTimeZone zone("UTC");
    TRecordMaker record("plot");
    // 500 t/h from 06:00 to 08:00 and from 08:20 to 10:00; no link in between.
    double total = 0;
    for (TMillis t = Utc(2026, 12, 16, 6, 0); t < Utc(2026, 12, 16, 10, 0); t += 10'000) {
        if (t >= Utc(2026, 12, 16, 8, 0) && t < Utc(2026, 12, 16, 8, 20))
            continue;
        record.Reading(t, total += 500.0 / 360, 500);
    }
    record.Outage(Utc(2026, 12, 16, 8, 0), Utc(2026, 12, 16, 8, 20));
    const fs::path picture = record.Path.string() + ".png";
    const auto run = TReportRun::Of({"--record", record.Path.string(), "--from", "2026-12-16 06:00",
                                     "--to", "2026-12-16 14:00", "--plot", picture.string()},
                                    {{"TZ", "UTC"},
                                     {"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt},
                                     {"QT_QPA_PLATFORM", std::nullopt},
                                     {"XDG_RUNTIME_DIR", std::nullopt}});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // As under cron: no session, and not a word on standard error.
    EXPECT_EQ(run.Err, "");
    const auto nowhere = TReportRun::Of(
        {"--record", record.Path.string(), "--plot", "/nonexistent/flowscale/week.png"});
    EXPECT_EQ(nowhere.Status, 1);
    EXPECT_THAT(nowhere.Err, HasSubstr("flowscale-report: /nonexistent/flowscale/week.png: "
                                       "cannot write the picture\n"));
    const QImage image(QString::fromStdString(picture.string()));
    fs::remove(picture);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 800);
    // The geometry of the same period, to find the pixels by.
    const TSpan period{Utc(2026, 12, 16, 6, 0), Utc(2026, 12, 16, 14, 0)};
    const TRecordData data = TRecordReader(record.Path).Read(period);
    const TFlowPlot plot(period, {}, data, ".");
    const auto pixel = [&](TMillis t, double y) {
        return image.pixelColor(static_cast<int>(plot.X(t)), static_cast<int>(y));
    };
    const auto bluish = [](QColor c) { return c.blue() > c.red() + 60; };
    const auto reddish = [](QColor c) { return c.red() > c.blue() + 30 && c.red() > 200; };
    for (const TMillis t : {Utc(2026, 12, 16, 7, 0), Utc(2026, 12, 16, 9, 30)})
        EXPECT_TRUE(bluish(pixel(t, plot.Y(500)))) << pixel(t, plot.Y(500)).name().toStdString();
    EXPECT_FALSE(bluish(pixel(Utc(2026, 12, 16, 7, 0), plot.Y(250))));
    // Halfway between two of the grid's lines, which are drawn over the shade.
    const double middle = (plot.Y(300) + plot.Y(400)) / 2;
    EXPECT_TRUE(reddish(pixel(Utc(2026, 12, 16, 8, 10), middle)));
    EXPECT_FALSE(reddish(pixel(Utc(2026, 12, 16, 12, 0), middle)));
    EXPECT_FALSE(bluish(pixel(Utc(2026, 12, 16, 12, 0), plot.Y(500))));
    // The title above, and the time axis's label below, in dark ink.
    const auto inked = [&](QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y).lightness() < 80)
                    return true;
        return false;
    };
    const QRectF plotArea = TFlowPlot::Plot;
    EXPECT_TRUE(inked(QRect(0, 0, image.width(), static_cast<int>(plotArea.top()) - 10)));
    EXPECT_TRUE(inked(QRect(static_cast<int>(plotArea.center().x()) - 100,
                            static_cast<int>(plotArea.bottom()) + 52, 200, 28)));
}

} // namespace
