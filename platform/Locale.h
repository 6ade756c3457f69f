#pragma once

#include <QString>
#include <chrono>
#include <string>

// The user's regional settings, as the calling thread's locale holds them
// (the application sets the process locale from the environment at start).
class TLocale
{
public:
    // The LC_NUMERIC decimal point in UTF-8; "." when it is not exactly one
    // UTF-8 character.
    static std::string DecimalSeparator();
    // The local time of day in the LC_TIME time format, such as "17:33:32".
    static QString LongTimeText(std::chrono::system_clock::time_point time);
};
