#pragma once

#include <string>
#include <string_view>
#include <vector>

// Finds the requests "T<digit>W" in the byte stream from the monitor, across
// reads: a request may arrive in pieces, amid other bytes.
class TRequestScanner
{
public:
    // The requests completed by these bytes, in order.
    std::vector<std::string> Feed(std::string_view bytes);

private:
    std::string Window; // the last bytes seen, at most a request's length
};
