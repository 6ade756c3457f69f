// The simulator's request scanner, fed in process.

#include "tools/sim/RequestScanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Requests = std::vector<std::string>;

TEST(SimRequestScanner, FindsRequestsInTheByteStream)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> pieces; // fed one read at a time
        Requests requests;
    };
    // A request is T, one decimal digit and W, upper case only. A T met mid-request restarts the
    // match, so T0T1W yields only T1W, and a partial match carries over from one Feed to the next.
    const std::vector<Case> cases{
        {"plain request", {"T0W"}, {"T0W"}},
        {"any digit, amid other bytes", {"xxT7Wyy"}, {"T7W"}},
        {"request split over two reads", {"T", "3W"}, {"T3W"}},
        {"one byte a read", {"T", "9", "W"}, {"T9W"}},
        {"two requests in one read", {"T1WT2W"}, {"T1W", "T2W"}},
        {"a request in each read", {"T1W", "T2W"}, {"T1W", "T2W"}},
        {"a false start before it", {"T0T1W"}, {"T1W"}},
        {"a doubled T", {"TT5W"}, {"T5W"}},
        {"NUL bytes around it", {std::string("\0T4W\0", 5)}, {"T4W"}},
        {"a letter for the digit", {"TAW"}, {}},
        {"wrong last byte", {"T0X"}, {}},
        {"lower case", {"t0w"}, {}},
        {"reversed", {"W0T"}, {}},
        {"a broken request, then a good one", {"T0", "xT2W"}, {"T2W"}},
        {"nothing", {""}, {}},
    };
    for (const auto& c : cases) {
        // A fresh scanner for each case, so a partial request left by one case cannot complete in
        // the next.
        TRequestScanner scanner;
        Requests found;
        // Feed returns the requests completed by that piece: none, one or several.
        for (const auto& piece : c.pieces)
            for (auto& request : scanner.Feed(piece))
                found.push_back(std::move(request));
        EXPECT_EQ(found, c.requests) << c.name;
    }
}

} // namespace
