/*
 * Turns tallied rows and raw readings into text: two CSV forms that always use a point and ISO
 * times, and an aligned table with a decimal separator the caller chooses. Every number goes
 * through Number, which writes fixed places, drops the sign of a zero result and swaps the point
 * for the separator. Optional leaves an empty cell where a flow or total is absent. Table builds
 * all cells first, then measures each column in characters with Width, so the widest cell in any
 * line, including the In all line, sets that column's width.
 */
#include "report/ReportText.h"

#include <charconv>
#include <clocale>
#include <cmath>

namespace {

// Places shared by the CSV and the table, so changing one changes both the CSV's precision and the
// table's column width.
constexpr int TonnesPlaces = 3;
constexpr int FlowPlaces = 3;
constexpr int SecondsPlaces = 1;

std::string Optional(const std::optional<double>& value, int decimals, const std::string& separator)
{
    return value ? TReportText::Number(*value, decimals, separator) : std::string();
}

// Milliseconds as seconds with one place: 1234 ms gives 1.2 with a '.' separator.
std::string Seconds(TMillis milliseconds, const std::string& separator)
{
    return TReportText::Number(static_cast<double>(milliseconds) / 1000.0, SecondsPlaces,
                               separator);
}

// Characters, not bytes, so that a separator of two bytes keeps the columns.
std::size_t Width(const std::string& text)
{
    // A byte of the form 10xxxxxx adds nothing; any other byte starts a character and adds one.
    std::size_t width = 0;
    for (const char byte : text)
        width += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return width;
}

std::string Padded(const std::string& text, std::size_t width, bool right)
{
    // No fill when the text is already as wide as the column or wider; right puts the fill before
    // the text.
    const std::string fill(width > Width(text) ? width - Width(text) : 0, ' ');
    return right ? fill + text : text + fill;
}

} // namespace

std::string TReportText::Number(double value, int decimals, const std::string& separator)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The largest finite double has 309 integer digits in fixed notation, so 400 characters leave
    // room for the sign, the point and the few places used here.
    char text[400];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string written(text, end);
    // A value that rounds to zero, such as -0.0004 with 3 places, comes out as -0.000; since only
    // '-', '0' and '.' remain, the sign is dropped, giving 0.000.
    if (written.find_first_not_of("-0.") == std::string::npos && written.starts_with('-'))
        written.erase(0, 1);
    // With 0 decimals there is no point, and nothing is replaced.
    if (const auto point = written.find('.'); point != std::string::npos)
        written.replace(point, 1, separator);
    return written;
}

std::string TReportText::LocaleSeparator()
{
    // Copied into a string at once, because a later localeconv call may overwrite the structure it
    // returns.
    const char* point = std::localeconv()->decimal_point;
    return point != nullptr && *point != '\0' ? point : ".";
}

std::string TReportText::Csv(const std::vector<TRow>& rows)
{
    // Columns follow the order of the cells written for each row below; flows are empty where a
    // row had no finite flow.
    std::string csv = "start,end,tonnes,flow_min,flow_mean,flow_max,readings,link_lost_s\n";
    for (const TRow& row : rows)
        csv += TLocalTime::Iso(row.Span.Start) + ',' + TLocalTime::Iso(row.Span.End) + ',' +
               Number(row.Tonnes, TonnesPlaces) + ',' + Optional(row.FlowMin, FlowPlaces, ".") +
               ',' + Optional(row.FlowMean, FlowPlaces, ".") + ',' +
               Optional(row.FlowMax, FlowPlaces, ".") + ',' + std::to_string(row.Readings) + ',' +
               Seconds(row.LinkLost, ".") + '\n';
    return csv;
}

void TReportText::ReadingsCsv(const std::vector<TReading>& readings, std::ostream& out)
{
    // Empty cells stand for absent totals or flows; the point is '.' whatever the locale.
    out << "time,port,total,flow\n";
    for (const TReading& reading : readings)
        out << TLocalTime::Iso(reading.Time, true) << ',' << reading.Port << ','
            << Optional(reading.Total, TonnesPlaces, ".") << ','
            << Optional(reading.Flow, FlowPlaces, ".") << '\n';
}

std::string TReportText::Table(TSpan period, const std::vector<TRow>& rows, const TRow& whole,
                               const std::string& separator)
{
    // The tonnes header ends in a space to line up with the '*' or space appended to each tonnes
    // cell.
    const std::vector<std::string> header{"Start",        "End",           "Tonnes t ",
                                          "Flow min t/h", "Flow mean t/h", "Flow max t/h",
                                          "Readings",     "Link lost s"};
    // One line of eight cells in header order; start and end come in as text so the whole period
    // can show In all with an empty end.
    const auto cells = [&](const TRow& row, std::string start, std::string end) {
        return std::vector<std::string>{std::move(start),
                                        std::move(end),
                                        Number(row.Tonnes, TonnesPlaces, separator) +
                                            (row.TotalFalls > 0 ? "*" : " "),
                                        Optional(row.FlowMin, FlowPlaces, separator),
                                        Optional(row.FlowMean, FlowPlaces, separator),
                                        Optional(row.FlowMax, FlowPlaces, separator),
                                        std::to_string(row.Readings),
                                        Seconds(row.LinkLost, separator)};
    };
    std::vector<std::vector<std::string>> lines{header};
    for (const TRow& row : rows)
        lines.push_back(
            cells(row, TLocalTime::Text(row.Span.Start), TLocalTime::Text(row.Span.End)));
    // The whole period under its rows, after an empty line, where it has more than one.
    if (rows.size() > 1) {
        // A line with no cells widens no column and prints as an empty line.
        lines.emplace_back();
        lines.push_back(cells(whole, "In all", ""));
    }
    std::vector<std::size_t> widths(header.size(), 0);
    for (const auto& line : lines)
        for (std::size_t column = 0; column < line.size(); ++column)
            widths[column] = std::max(widths[column], Width(line[column]));
    std::string table = "Flow from " + TLocalTime::Text(period.Start) + " to " +
                        TLocalTime::Text(period.End) + "\n\n";
    for (const auto& line : lines) {
        std::string text;
        for (std::size_t column = 0; column < line.size(); ++column) {
            // The times to the left, the numbers to the right; the tonnes'
            // mark (or a space) stands after the number, also in the header.
            const bool numeric = column >= 2;
            // Two spaces between columns; a Readings column 8 wide writes 42 as six spaces, then
            // 42.
            text += (column > 0 ? "  " : "") + Padded(line[column], widths[column], numeric);
        }
        // Any spaces at the end of a line are dropped, so no line of the table ends in a space.
        while (text.ends_with(' '))
            text.pop_back();
        table += text + '\n';
    }
    // The note depends only on whole's falls, so rows and whole must come from the same data for
    // the '*' marks and the note to agree.
    if (whole.TotalFalls > 0)
        table += "\n* The total fell in this row (the terminal's total was reset or rolled over);\n"
                 "  the tonnes count on from the new value.\n";
    return table;
}
