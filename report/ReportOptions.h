#pragma once

#include "report/LocalTime.h"

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// A command line the report cannot run with; what() says why.
class TUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the report's command line asks for.
struct TReportOptions
{
    static constexpr const char* Usage =
        "usage: flowscale-report [--record FILE] [--from DATE[ HH:MM]] [--to DATE[ HH:MM]] "
        "[--shifts HH:MM,...] [--csv [--readings]] [--plot FILE.png] [--help]";
    static const char* const Help;

    // The arguments after the program's name, with `now` for the default
    // end and `environment` for the default record's place; throws TUsageError.
    static TReportOptions Parse(std::span<const char* const> args, TMillis now,
                                const std::function<const char*(const char*)>& environment);

    std::string Record;
    TMillis From = 0;
    TMillis To = 0;
    // Minutes after midnight at which each day is cut, in ascending order.
    std::vector<int> Cuts{0};
    bool Csv = false;
    bool Readings = false;
    std::optional<std::string> Plot;
    bool ShowHelp = false;
};
