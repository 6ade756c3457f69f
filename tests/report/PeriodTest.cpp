// The period's rows in local time: days and shifts across the clock's
// changes, the moment of a local time that is skipped or shown twice, and
// the command line's dates.

#include "report/Period.h"

#include "TimeZone.h"
#include "report/ReportOptions.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace std::chrono;

// One case for TLocalTime::At: an IANA zone name, a local calendar day, the minutes after that
// day's local midnight, and the UTC moment in milliseconds that At should return.
struct LocalCase
{
    const char* name;
    const char* zone;
    year_month_day day;
    int minutes;
    TMillis expected;
};

// TLocalTime::At takes no zone, so the only link to c.zone is the TTimeZone held alive across the
// call. A skipped local time maps to the moment of the change. Berlin on 2026-03-29 jumps from
// 02:00 to 03:00, so minutes 120, 150 and 180 all give 01:00 UTC. A repeated local time maps to
// its first showing, under the earlier offset: 02:30 on 2026-10-25 is read at +02:00, giving 00:30
// UTC.
TEST(LocalTime, AtFindsTheMomentAlsoWhereTheClockChanges)
{
    const std::vector<LocalCase> cases{
        {"BerlinMidnightInWinter", "Europe/Berlin", 2026y / 3 / 29, 0, Utc(2026, 3, 28, 23, 0)},
        {"BerlinSkippedIsTheChange", "Europe/Berlin", 2026y / 3 / 29, 150, Utc(2026, 3, 29, 1, 0)},
        {"BerlinSkippedStartIsTheChange", "Europe/Berlin", 2026y / 3 / 29, 120,
         Utc(2026, 3, 29, 1, 0)},
        {"BerlinAfterTheSkip", "Europe/Berlin", 2026y / 3 / 29, 180, Utc(2026, 3, 29, 1, 0)},
        {"BerlinRepeatedIsTheFirst", "Europe/Berlin", 2026y / 10 / 25, 150,
         Utc(2026, 10, 25, 0, 30)},
        {"BerlinAfterTheRepeat", "Europe/Berlin", 2026y / 10 / 25, 180, Utc(2026, 10, 25, 2, 0)},
        {"NewYorkSkipped", "America/New_York", 2026y / 3 / 8, 150, Utc(2026, 3, 8, 7, 0)},
        {"NewYorkRepeatedIsTheFirst", "America/New_York", 2026y / 11 / 1, 90,
         Utc(2026, 11, 1, 5, 30)},
        {"NewYorkMidnightInSummer", "America/New_York", 2026y / 11 / 1, 0, Utc(2026, 11, 1, 4, 0)},
        // Half an hour put back and forward.
        {"LordHoweRepeatedIsTheFirst", "Australia/Lord_Howe", 2026y / 4 / 5, 105,
         Utc(2026, 4, 4, 14, 45)},
        {"LordHoweSkipped", "Australia/Lord_Howe", 2026y / 10 / 4, 135, Utc(2026, 10, 3, 15, 30)},
        {"Utc", "UTC", 2026y / 12 / 16, 360, Utc(2026, 12, 16, 6, 0)},
    };
    // Lord Howe's cases check a half-hour shift. 01:45 on 2026-04-05 is read at +11:00, giving
    // 14:45 UTC the day before. The skipped 02:15 on 2026-10-04 gives the change, 02:00 at +10:30,
    // which is 15:30 UTC.
    for (const auto& c : cases) {
        const TTimeZone zone(c.zone);
        EXPECT_EQ(TLocalTime::At(c.day, c.minutes), c.expected) << c.name;
    }
}

// New York's 01:30 on 2026-11-01 happens twice, at 05:30 and 06:30 UTC. The two texts differ only
// in the offset each moment carries.
TEST(LocalTime, IsoTextCarriesTheOffsetOfTheMoment)
{
    const TTimeZone zone("America/New_York");
    EXPECT_EQ(TLocalTime::Iso(Utc(2026, 11, 1, 5, 30)), "2026-11-01T01:30:00-04:00");
    EXPECT_EQ(TLocalTime::Iso(Utc(2026, 11, 1, 6, 30)), "2026-11-01T01:30:00-05:00");
    // The second argument adds the milliseconds to the text, here .250.
    EXPECT_EQ(TLocalTime::Iso(Utc(2026, 11, 1, 6, 30) + 250, true),
              "2026-11-01T01:30:00.250-05:00");
    // Text shows no seconds: the 59 s are dropped, and the zone's abbreviation takes the offset's
    // place.
    EXPECT_EQ(TLocalTime::Text(Utc(2026, 11, 1, 6, 30, 59)), "2026-11-01 01:30 EST");
}

// One case for TPeriod: the whole span in UTC milliseconds, the cuts in minutes after local
// midnight ({0} gives day rows), the rows' expected lengths, and the end of the first row.
struct PeriodCase
{
    const char* name;
    const char* zone;
    TSpan whole;
    std::vector<int> cuts;
    // The rows' lengths in hours, as the clock changes them.
    std::vector<double> hours;
    TMillis firstEnd;
};

// In BerlinNightShiftOf9Hours the span runs from 06:00 CEST to 14:00 CET, with cuts at 06:00,
// 14:00 and 22:00. The rows are 06–14 and 14–22, then the night shift across the repeated hour,
// which lasts 9 hours, then 06–14.
TEST(Period, CutsDaysAndShiftsInLocalTime)
{
    const std::vector<PeriodCase> cases{
        {"BerlinDaysOf24And23Hours",
         "Europe/Berlin",
         {Utc(2026, 3, 27, 23, 0), Utc(2026, 3, 30, 22, 0)},
         {0},
         {24, 23, 24},
         Utc(2026, 3, 28, 23, 0)},
        {"BerlinDayOf25Hours",
         "Europe/Berlin",
         {Utc(2026, 10, 23, 22, 0), Utc(2026, 10, 26, 23, 0)},
         {0},
         {24, 25, 24},
         Utc(2026, 10, 24, 22, 0)},
        {"BerlinNightShiftOf9Hours",
         "Europe/Berlin",
         {Utc(2026, 10, 24, 4, 0), Utc(2026, 10, 25, 13, 0)},
         {360, 840, 1320},
         {8, 8, 9, 8},
         Utc(2026, 10, 24, 12, 0)},
        // A shift that starts at 02:30 starts at the change on the night the
        // clock skips that time: the shifts on both sides of it last 11.5 hours.
        {"BerlinShiftOnTheSkippedHour",
         "Europe/Berlin",
         {Utc(2026, 3, 28, 1, 30), Utc(2026, 3, 30, 0, 30)},
         {150, 870},
         {12, 11.5, 11.5, 12},
         Utc(2026, 3, 28, 13, 30)},
        {"NewYorkShiftsAcrossTheRepeatedHour",
         "America/New_York",
         {Utc(2026, 10, 31, 10, 0), Utc(2026, 11, 1, 11, 0)},
         {360, 1080},
         {12, 13},
         Utc(2026, 10, 31, 22, 0)},
        // The period's own ends cut the first and the last row short.
        {"PeriodCutsTheRows",
         "Europe/Berlin",
         {Utc(2026, 12, 16, 8, 0), Utc(2026, 12, 17, 9, 30)},
         {360, 840, 1320},
         {5, 8, 8, 4.5},
         Utc(2026, 12, 16, 13, 0)},
    };
    for (const auto& c : cases) {
        const TTimeZone zone(c.zone);
        const TPeriod period(c.whole, c.cuts);
        std::vector<double> hours;
        for (const TSpan& row : period.Rows())
            hours.push_back(static_cast<double>(row.End - row.Start) / 3'600'000.0);
        EXPECT_EQ(hours, c.hours) << c.name;
        // This assertion ends the whole test, so front() and back() below are never called on an
        // empty vector.
        ASSERT_FALSE(period.Rows().empty()) << c.name;
        EXPECT_EQ(period.Rows().front().Start, c.whole.Start) << c.name;
        EXPECT_EQ(period.Rows().front().End, c.firstEnd) << c.name;
        EXPECT_EQ(period.Rows().back().End, c.whole.End) << c.name;
    }
}

// One command line for TReportOptions::Parse, with the From and To moments in UTC milliseconds
// that it should produce.
struct OptionsCase
{
    const char* name;
    std::vector<const char*> args;
    TMillis from;
    TMillis to;
};

// Berlin moves to summer time on 2026-03-29, so dates before that day start at +01:00. By default
// the seven days are 03-25 to 03-31, and the period starts at 03-25 00:00 CET, which is 03-24
// 23:00 UTC. With shifts, a date starts at the earliest cut whatever the order given: 06:00 on
// 03-29 (CEST) is 04:00 UTC.
TEST(ReportOptions, PeriodFromTheCommandLineInLocalTime)
{
    const TTimeZone zone("Europe/Berlin");
    // 2026-03-31 17:20 CEST.
    const TMillis now = Utc(2026, 3, 31, 15, 20);
    const std::vector<OptionsCase> cases{
        {"SevenDaysUpToNow", {}, Utc(2026, 3, 24, 23, 0), now},
        {"SevenDaysOfShiftsUpToNow",
         {"--shifts", "22:00,06:00,14:00"},
         Utc(2026, 3, 25, 5, 0),
         now},
        {"ToADateTakesTheDayIn",
         {"--to", "2026-03-29"},
         Utc(2026, 3, 22, 23, 0),
         Utc(2026, 3, 29, 22, 0)},
        {"FromAndToDates",
         {"--from", "2026-03-29", "--to", "2026-03-29"},
         Utc(2026, 3, 28, 23, 0),
         Utc(2026, 3, 29, 22, 0)},
        {"FromAndToTimes",
         {"--from", "2026-03-29 06:00", "--to", "2026-03-30 06:00"},
         Utc(2026, 3, 29, 4, 0),
         Utc(2026, 3, 30, 4, 0)},
        // With shifts, a date alone starts at the day's first shift.
        {"ShiftsOfOneDay",
         {"--shifts", "14:00,06:00,22:00", "--from", "2026-03-29", "--to", "2026-03-29"},
         Utc(2026, 3, 29, 4, 0),
         Utc(2026, 3, 30, 4, 0)},
        {"FromAloneRunsToNow", {"--from", "2026-03-31 06:00"}, Utc(2026, 3, 31, 4, 0), now},
    };
    for (const auto& c : cases) {
        std::vector<const char*> args = c.args;
        // Every case names the record, and the environment lookup returns nullptr for every name,
        // so no case depends on where a default record would be.
        args.insert(args.end(), {"--record", "/r"});
        const auto options =
            TReportOptions::Parse(args, now, [](const char*) -> const char* { return nullptr; });
        EXPECT_EQ(options.From, c.from) << c.name;
        EXPECT_EQ(options.To, c.to) << c.name;
    }
}

TEST(ReportOptions, RecordInTheStateFolder)
{
    // The lookup returns state for XDG_STATE_HOME and home for every other name.
    const auto record = [](const char* state, const char* home) {
        return TReportOptions::Parse({}, 1'000'000'000'000,
                                     [=](const char* name) {
                                         return std::string(name) == "XDG_STATE_HOME" ? state
                                                                                      : home;
                                     })
            .Record;
    };
    EXPECT_EQ(record("/var/state", "/home/op"), "/var/state/flowscale/record.sqlite3");
    EXPECT_EQ(record(nullptr, "/home/op"), "/home/op/.local/state/flowscale/record.sqlite3");
    // A relative XDG_STATE_HOME is ignored, as the XDG base directories say.
    EXPECT_EQ(record("state", "/home/op"), "/home/op/.local/state/flowscale/record.sqlite3");
}

// The environment lookup returns "/x" for every name, so each throw must come from the arguments
// themselves. Among them: 30 February, a one-digit hour, 24:00, minute 60, an empty last shift, a
// period that ends before it starts, and one that ends when it starts.
TEST(ReportOptions, RefusesWhatItCannotRunWith)
{
    const std::vector<std::vector<const char*>> cases{
        {"--from", "2026-02-30"},
        {"--from", "2026-12-16 6:00"},
        {"--from", "16.12.2026"},
        {"--to", "2026-12-16 24:00"},
        {"--shifts", "06:00,14:60"},
        {"--shifts", "06:00,"},
        {"--from", "2026-12-17", "--to", "2026-12-16"},
        {"--from", "2026-12-16 06:00", "--to", "2026-12-16 06:00"},
        {"--readings"},
        {"--plot"},
        {"--week"},
    };
    for (const auto& args : cases) {
        // The arguments joined with spaces, shown only when a case does not throw.
        std::string line;
        for (const char* arg : args)
            line += std::string(arg) + ' ';
        EXPECT_THROW(TReportOptions::Parse(args, 1'000'000'000'000,
                                           [](const char*) -> const char* { return "/x"; }),
                     TUsageError)
            << line;
    }
}

} // namespace
