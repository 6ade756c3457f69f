#pragma once

#include "report/Tally.h"

#include <ostream>
#include <string>
#include <vector>

// The report as text: CSV for programs (a point as the decimal separator,
// ISO 8601 times), and an aligned table for people.
class TReportText
{
public:
    static std::string Csv(const std::vector<TRow>& rows);
    // Written as it goes: a month of readings is millions of lines.
    static void ReadingsCsv(const std::vector<TReading>& readings, std::ostream& out);
    // The table, with `separator` as the decimal separator, and under its
    // rows the `whole` period's sums; rows in which the total fell are
    // marked with a '*' and a note below.
    static std::string Table(TSpan period, const std::vector<TRow>& rows, const TRow& whole,
                             const std::string& separator);
    // `value` with `decimals` places and the separator; -0 is written as 0.
    static std::string Number(double value, int decimals, const std::string& separator = ".");
    // The LC_NUMERIC decimal separator of the calling thread's locale, "."
    // when it is empty.
    static std::string LocaleSeparator();
};
