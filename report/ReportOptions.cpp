/*
 * Turns the command line into report options. Values are first collected as they appear, with
 * later repeats overwriting earlier ones. Only after the loop are the moments worked out, because
 * a date alone needs the first cut and --shifts may come after --from or --to. The current time
 * and the environment are passed in rather than read here. Errors throw TUsageError with a message
 * for the user.
 */
#include "report/ReportOptions.h"

#include "report/Period.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

using namespace std::chrono;

// Digits only, exactly `count` of them.
std::optional<int> Digits(std::string_view text, std::size_t count)
{
    // From_chars accepts a leading minus, so the size and digit checks are needed too: "-5" parses
    // whole but is refused.
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.size() != count || error != std::errc() || end != text.data() + text.size() ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return value;
}

// HH:MM as minutes after midnight.
std::optional<int> TimeOfDay(std::string_view text)
{
    // "06:00" gives 360; "24:00" and "6:00" are refused.
    if (text.size() != 5 || text[2] != ':')
        return std::nullopt;
    const auto hours = Digits(text.substr(0, 2), 2);
    const auto minutes = Digits(text.substr(3), 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59)
        return std::nullopt;
    return *hours * 60 + *minutes;
}

std::optional<year_month_day> Date(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto y = Digits(text.substr(0, 4), 4);
    const auto m = Digits(text.substr(5, 2), 2);
    const auto d = Digits(text.substr(8), 2);
    if (!y || !m || !d)
        return std::nullopt;
    const year_month_day date{year(*y), month(static_cast<unsigned>(*m)),
                              day(static_cast<unsigned>(*d))};
    // Impossible dates such as 2026-02-30 are refused here.
    if (!date.ok())
        return std::nullopt;
    return date;
}

// "2026-12-16" or "2026-12-16 06:00", local time. A date alone is the
// day's first cut (midnight, or the first shift's start), or for the
// period's end the next day's, so that --to 2026-12-16 takes that day in.
TMillis Moment(std::string_view option, std::string_view text, bool end, int firstCut)
{
    // A shorter text is taken whole and then refused by Date's size check. After the date, only a
    // space and HH:MM are accepted, so "2026-12-16T06:00" fails.
    const auto date = Date(text.substr(0, 10));
    std::optional<int> minutes = 0;
    if (text.size() > 10)
        minutes = text[10] == ' ' ? TimeOfDay(text.substr(11)) : std::nullopt;
    if (!date || !minutes)
        throw TUsageError(std::string(option) +
                          " needs a local date or date and time, such as 2026-12-16 or "
                          "\"2026-12-16 06:00\"");
    if (text.size() > 10)
        return TLocalTime::At(*date, *minutes);
    // With a first cut of 06:00, --from 2026-12-16 starts at 06:00 that day, and --to 2026-12-16
    // ends at 06:00 on the 17th. A time given explicitly ignores the cuts.
    return TLocalTime::At(end ? year_month_day(sys_days(*date) + days(1)) : *date, firstCut);
}

// "22:00,06:00,06:00" gives 360 and 1320. An empty text or an empty piece, as after a trailing
// comma, throws, so at least one cut is always returned.
std::vector<int> Shifts(std::string_view text)
{
    std::vector<int> cuts;
    while (true) {
        const auto comma = text.find(',');
        const auto minutes = TimeOfDay(text.substr(0, comma));
        if (!minutes)
            throw TUsageError("--shifts needs the shifts' local start times, such as "
                              "06:00,14:00,22:00");
        cuts.push_back(*minutes);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

std::string DefaultRecord(const std::function<const char*(const char*)>& environment)
{
    // The XDG base directories: a relative XDG_STATE_HOME counts as unset.
    const char* state = environment("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/flowscale/record.sqlite3";
    const char* home = environment("HOME");
    if (home == nullptr || home[0] == '\0')
        throw TUsageError("HOME is not set: name the record with --record FILE");
    return std::string(home) + "/.local/state/flowscale/record.sqlite3";
}

} // namespace

const char* const TReportOptions::Help = R"(usage: flowscale-report [OPTION]...
Prints the tonnes and the flow of the plant's record, one row a day of the
last seven days unless told otherwise. Times are local; the record is only read.
  --record FILE       read FILE instead of the monitor's record
  --from DATE[ HH:MM] start the period at this local date or time (a date
                      alone at midnight, or at the day's first shift)
  --to DATE[ HH:MM]   end it there (a date alone takes that day in); now by default
  --shifts HH:MM,...  one row a shift, cut at these local times of each day
  --csv               print the rows as CSV, with a point as the separator
  --readings          with --csv: print every reading of the period instead
  --plot FILE.png     also draw the flow, the outages and each row's tonnes
  --help              print this help
)";

TReportOptions TReportOptions::Parse(std::span<const char* const> args, TMillis now,
                                     const std::function<const char*(const char*)>& environment)
{
    TReportOptions options;
    std::optional<std::string_view> from;
    std::optional<std::string_view> to;
    std::optional<std::string> record;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Takes the next argument whatever it is: "--record --csv" names a file "--csv".
        const auto value = [&]() -> std::string_view {
            if (i + 1 == args.size())
                throw TUsageError(std::string(arg) + " needs a value");
            return args[++i];
        };
        if (arg == "--record")
            record = value();
        else if (arg == "--from")
            from = value();
        else if (arg == "--to")
            to = value();
        else if (arg == "--shifts")
            options.Cuts = Shifts(value());
        else if (arg == "--csv")
            options.Csv = true;
        else if (arg == "--readings")
            options.Readings = true;
        else if (arg == "--plot")
            options.Plot = value();
        else if (arg == "--help")
            options.ShowHelp = true;
        else
            throw TUsageError("unknown option " + std::string(arg));
    }
    // Returns before any check or environment lookup, so help works even without HOME.
    if (options.ShowHelp)
        return options;
    if (options.Readings && !options.Csv)
        throw TUsageError("--readings goes with --csv");
    // To comes first because the default From counts back from it.
    options.To = to ? Moment("--to", *to, true, options.Cuts.front()) : now;
    options.From = from ? Moment("--from", *from, false, options.Cuts.front())
                        : TPeriod::WeekBefore(options.To, options.Cuts);
    // An empty period is refused; the plot divides by its length.
    if (options.From >= options.To)
        throw TUsageError("--from must come before --to");
    // The environment is consulted only when --record is absent.
    options.Record = record ? *record : DefaultRecord(environment);
    return options;
}
