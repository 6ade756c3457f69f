/*
 * Helpers for tests that use one end of a serial line: a write that retries until every byte is
 * out, a read that collects up to a count within a time limit, and an end opened nonblocking and
 * raw, closed with its owner.
 */
#include "support/LineEnd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        // EAGAIN and EINTR are retried at once, so a full nonblocking line makes the loop spin
        // until space frees.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error("write to the line failed");
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string ReadUpTo(int fd, std::size_t count, std::chrono::milliseconds wait)
{
    using std::chrono::steady_clock;
    std::string got;
    const auto end = steady_clock::now() + wait;
    while (got.size() < count) {
        // Rounding up keeps a fraction of a millisecond left from polling for zero.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() < 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[256];
        // Reads no more than is still wanted, so the result never exceeds count.
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

TLineEnd::TLineEnd(const std::string& path)
    : Fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
{
    if (Fd < 0)
        throw std::runtime_error("cannot open " + path);
    termios raw{};
    tcgetattr(Fd, &raw);
    cfmakeraw(&raw);
    // Raw mode passes bytes unchanged, without echo or line editing.
    tcsetattr(Fd, TCSANOW, &raw);
}

TLineEnd::~TLineEnd()
{
    close(Fd);
}
