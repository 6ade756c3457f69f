#pragma once

#include <chrono>
#include <string>
#include <string_view>

// Writes all bytes to fd; throws when the line refuses them.
void WriteAll(int fd, std::string_view bytes);

// What arrives on fd within the wait: exactly count bytes, or fewer when the
// wait ends or the far end closes first. A wait of zero takes what is there.
std::string ReadUpTo(int fd, std::size_t count, std::chrono::milliseconds wait);

// The near end of a line that another program serves, such as the
// simulator's pseudo-terminal: the path opened in raw mode, as the monitor
// opens its port.
class TLineEnd
{
public:
    explicit TLineEnd(const std::string& path);
    ~TLineEnd();
    TLineEnd(const TLineEnd&) = delete;
    TLineEnd& operator=(const TLineEnd&) = delete;

    void Send(std::string_view bytes) { WriteAll(Fd, bytes); }
    std::string Receive(std::size_t count, std::chrono::milliseconds wait)
    {
        return ReadUpTo(Fd, count, wait);
    }

private:
    int Fd;
};
