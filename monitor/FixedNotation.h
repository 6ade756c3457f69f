#pragma once

#include <string>
#include <string_view>

// The value as the window shows it, " %8.3f" without the leading space: the
// exact value of the single rounded to three decimals, halfway cases away
// from zero, no minus where the rounded result is zero, right-aligned in at
// least 8 characters. From 10^18 on the scientific form with at most 18
// significant digits ("1.00000005302622618E18"); "INF", "-INF" and "NAN" for
// the values that have no digits. decimalSeparator is one UTF-8 character.
std::string FixedNotation(float value, std::string_view decimalSeparator);
