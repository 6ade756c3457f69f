#pragma once

#include <chrono>
#include <ctime>

// hour:minute:second and a fraction, local time, on a day without a clock change.
inline std::chrono::system_clock::time_point LocalTime(int hour, int minute, int second)
{
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 15;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) +
           std::chrono::milliseconds(999);
}
