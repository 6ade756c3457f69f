/*
 * Finds the three-byte requests 'T', a digit, 'W' in a stream. It keeps a sliding window of the
 * last bytes between Feed calls, so a request split across reads is still found.
 */
#include "tools/sim/RequestScanner.h"

namespace {

constexpr std::size_t RequestSize = 3;

bool IsRequest(std::string_view bytes)
{
    return bytes.size() == RequestSize && bytes[0] == 'T' && bytes[1] >= '0' && bytes[1] <= '9' &&
           bytes[2] == 'W';
}

} // namespace

std::vector<std::string> TRequestScanner::Feed(std::string_view bytes)
{
    std::vector<std::string> requests;
    for (const char c : bytes) {
        Window.push_back(c);
        // Only the last three bytes are kept, so bytes before a request fall out: feeding "xT5W"
        // yields "T5W".
        if (Window.size() > RequestSize)
            Window.erase(0, 1);
        if (IsRequest(Window)) {
            requests.push_back(Window);
            Window.clear();
        }
    }
    return requests;
}
