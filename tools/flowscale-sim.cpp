// flowscale-sim: plays the belt scale's terminal on a pseudo-terminal (or a
// serial device). Every request "T<digit>W" gets an 8-byte reply of two
// big-endian singles: the running total in tonnes and the flow in tonnes per
// hour divided by 1125.
//
//   flowscale-sim [--device PATH] [--link PATH] [--silent]
//                 [--split | --bursts MS | --paced] [--only N | --extra N] [--delay MS]
//                 [--total T] [--flow T/H] [--noise SECONDS] [--early N]
//                 [--interval MS] [--log FILE] [--seed N] [--help]

#include "tools/sim/Delivery.h"
#include "tools/sim/Options.h"
#include "tools/sim/RequestScanner.h"
#include "tools/sim/Scale.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TBytes = std::string;

// How often to look again whether the far end has opened the line.
constexpr TDuration HangUpRecheck = 50ms;

// CLOCK_MONOTONIC since boot; the log shows it in seconds.
TDuration Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Ends the simulator with the message: main reports it once everything set up
// so far (the link above all) has been taken down again.
[[noreturn]] void Fail(const std::string& message)
{
    throw std::runtime_error(message);
}

std::string Hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// A file descriptor that closes itself.
class TFd
{
public:
    explicit TFd(int fd = -1) : Fd(fd) {}
    TFd(TFd&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    ~TFd()
    {
        if (Fd >= 0)
            close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd& operator=(TFd&&) = delete;
    int Get() const { return Fd; }

private:
    int Fd;
};

// The line the monitor talks on: the master side of a new pseudo-terminal,
// or the given device. Raw mode, 4800 baud 8N1, non-blocking.
struct TLine
{
    TFd Fd;
    std::string PeerPath; // what the monitor opens
};

void MakeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return; // not a terminal: a plain file or pipe needs no settings
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B4800);
    cfsetospeed(&tio, B4800);
    tcsetattr(fd, TCSANOW, &tio);
}

TLine OpenLine(const TOptions& options)
{
    if (options.Device) {
        TLine line{TFd(open(options.Device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)),
                   *options.Device};
        if (line.Fd.Get() < 0)
            Fail("cannot open " + *options.Device + ": " + std::strerror(errno));
        MakeRaw(line.Fd.Get());
        return line;
    }
    TFd master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (master.Get() < 0 || grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0)
        Fail(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    const char* slave = ptsname(master.Get());
    if (slave == nullptr)
        Fail(std::string("cannot name the pseudo-terminal: ") + std::strerror(errno));
    // Settings made on the master side are the slave's; without raw mode the
    // line would echo the replies back as requests.
    MakeRaw(master.Get());
    return {std::move(master), slave};
}

// A symbolic link to the line at a fixed path, removed again on exit.
class TLink
{
public:
    TLink(std::string path, const std::string& target) : Path(std::move(path))
    {
        struct stat st
        {
        };
        if (lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(Path.c_str()); // left by an earlier run
        if (symlink(target.c_str(), Path.c_str()) != 0)
            Fail("cannot make the link " + Path + ": " + std::strerror(errno));
    }
    ~TLink() { unlink(Path.c_str()); }
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

private:
    std::string Path;
};

// One line per event, with CLOCK_MONOTONIC seconds, flushed at once.
class TLog
{
public:
    explicit TLog(const std::optional<std::string>& path)
    {
        if (path && (File = std::fopen(path->c_str(), "w")) == nullptr)
            Fail("cannot write the log " + *path + ": " + std::strerror(errno));
    }
    ~TLog()
    {
        if (File != nullptr)
            std::fclose(File);
    }
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    void Write(std::string_view event, std::string_view detail, TDuration at)
    {
        if (File == nullptr)
            return;
        std::fprintf(File, "%.*s %.*s %.6f\n", static_cast<int>(event.size()), event.data(),
                     static_cast<int>(detail.size()), detail.data(),
                     std::chrono::duration<double>(at).count());
        std::fflush(File);
    }

private:
    std::FILE* File = nullptr;
};

// Blocks SIGINT and SIGTERM and hands them over as a readable descriptor, so
// that the one poll() waits for bytes, timers and signals alike.
TFd SignalFd()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    TFd fd(signalfd(-1, &set, SFD_CLOEXEC));
    if (fd.Get() < 0)
        Fail(std::string("signalfd: ") + std::strerror(errno));
    return fd;
}

class TSimulator
{
public:
    TSimulator(const TOptions& options, int line, TDuration start)
        : Options(options), Line(line), Log(options.Log), Scale(options, start),
          NoiseEnd(start + options.Noise), Random(options.Seed.value_or(std::random_device{}())),
          Delivery(options, options.Seed.value_or(std::random_device{}())), NextNoise(start),
          NextInterval(options.Interval ? std::optional(start + *options.Interval) : std::nullopt)
    {
    }

    // The bytes of --early, before anyone can know the line to open it.
    void SendEarly()
    {
        if (Options.Early > 0)
            Write("early", RandomBytes(Options.Early), Now());
    }

    // Runs until SIGINT or SIGTERM arrives on the signal descriptor.
    void Run(int signals)
    {
        bool lineUp = true;
        for (;;) {
            const TDuration now = Now();
            SendDue(now);
            pollfd fds[2] = {{signals, POLLIN, 0}, {Line, POLLIN, 0}};
            TDuration wait = NextEvent(now);
            if (!lineUp)
                wait = std::min(wait, HangUpRecheck);
            const timespec timeout = Timespec(wait);
            const int count = ppoll(fds, lineUp ? 2 : 1, &timeout, nullptr);
            if (count < 0 && errno != EINTR)
                Fail(std::string("poll: ") + std::strerror(errno));
            if (fds[0].revents != 0)
                return;
            if (!lineUp) {
                lineUp = true; // look again at the next round
            } else if ((fds[1].revents & POLLIN) != 0) {
                lineUp = ReadRequests();
            } else if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
                lineUp = false; // nobody has the line open
            }
        }
    }

private:
    // A reply on its way: the pieces still to go, the first of them at Due.
    struct TPending
    {
        TDuration Due;
        std::deque<TDelivery::TPiece> Pieces;
    };

    bool Noisy(TDuration now) const { return now < NoiseEnd; }

    // To the nanosecond, so that a paced reply keeps the wire's pace.
    static timespec Timespec(TDuration wait)
    {
        const auto seconds = std::chrono::floor<std::chrono::seconds>(wait);
        return {static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
    }

    TDuration NextEvent(TDuration now) const
    {
        TDuration next = TDuration::max();
        for (const auto& pending : Pending)
            next = std::min(next, pending.Due);
        if (Noisy(now))
            next = std::min(next, NextNoise);
        if (NextInterval)
            next = std::min(next, *NextInterval);
        return next == TDuration::max() ? 60s : std::max(next - now, TDuration::zero());
    }

    // False when the far end has hung up.
    bool ReadRequests()
    {
        char buffer[256];
        const ssize_t count = read(Line, buffer, sizeof buffer);
        if (count <= 0)
            return count < 0 && (errno == EAGAIN || errno == EINTR);
        const TDuration now = Now();
        for (const auto& request : Scanner.Feed(std::string_view(buffer, count))) {
            Log.Write("req", request, now);
            if (!Options.Silent && !Noisy(now))
                Schedule(now + Options.Delay, Scale.Reply(now));
        }
        return true;
    }

    void Schedule(TDuration due, const TBytes& reply)
    {
        std::vector<TDelivery::TPiece> pieces = Delivery.Pieces(reply);
        Pending.push_back({due + pieces.front().After, {pieces.begin(), pieces.end()}});
    }

    void SendDue(TDuration now)
    {
        if (Noisy(now) && NextNoise <= now) {
            Write("noise", NoiseBurst(), now);
            NextNoise = now + std::chrono::milliseconds(
                                  std::uniform_int_distribution<int>(10, 300)(Random));
        }
        if (NextInterval && *NextInterval <= now) {
            if (!Options.Silent && !Noisy(now))
                Schedule(now, Scale.Reply(now));
            while (*NextInterval <= now) // a late wakeup skips what it missed
                *NextInterval += *Options.Interval;
        }
        // Replies in the order they fell due. Each later piece goes its gap
        // after the one before it went, never sooner, as on a wire: a late
        // wake-up delays the rest of the reply instead of bunching it.
        std::stable_sort(Pending.begin(), Pending.end(),
                         [](const TPending& a, const TPending& b) { return a.Due < b.Due; });
        for (TPending& reply : Pending) {
            while (!reply.Pieces.empty() && reply.Due <= now) {
                const TDelivery::TPiece piece = std::move(reply.Pieces.front());
                reply.Pieces.pop_front();
                Write("reply", piece.Bytes, now);
                if (!reply.Pieces.empty())
                    reply.Due = now + (reply.Pieces.front().After - piece.After);
            }
        }
        std::erase_if(Pending, [](const TPending& reply) { return reply.Pieces.empty(); });
    }

    TBytes NoiseBurst()
    {
        return RandomBytes(std::uniform_int_distribution<std::size_t>(1, 64)(Random));
    }

    TBytes RandomBytes(std::size_t count)
    {
        TBytes bytes(count, '\0');
        std::uniform_int_distribution<int> byte(0, 255);
        for (char& c : bytes)
            c = static_cast<char>(byte(Random));
        return bytes;
    }

    // One write; bytes the line does not take now are dropped, as on a line
    // that nobody reads.
    void Write(std::string_view event, std::string_view bytes, TDuration now)
    {
        const ssize_t written = write(Line, bytes.data(), bytes.size());
        if (written > 0)
            Log.Write(event, Hex(bytes.substr(0, static_cast<std::size_t>(written))), now);
    }

    const TOptions& Options;
    int Line;
    TLog Log;
    TScale Scale;
    TRequestScanner Scanner;
    TDuration NoiseEnd;
    std::mt19937 Random;
    TDelivery Delivery;
    TDuration NextNoise;
    std::optional<TDuration> NextInterval;
    std::vector<TPending> Pending;
};

// Sets up the line, the link and the log, and answers until a signal ends it.
void Serve(const TOptions& options)
{
    const TFd signals = SignalFd();
    const TLine line = OpenLine(options);
    TSimulator simulator(options, line.Fd.Get(), Now());
    simulator.SendEarly();
    // The link appears last, once the line it names answers.
    std::optional<TLink> link;
    if (options.Link)
        link.emplace(*options.Link, line.PeerPath);
    std::printf("%s\n", line.PeerPath.c_str());
    std::fflush(stdout);

    simulator.Run(signals.Get());
}

void Report(const std::string& message)
{
    std::fprintf(stderr, "flowscale-sim: %s\n", message.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const TOptions options = TOptions::Parse({argv + 1, static_cast<std::size_t>(argc - 1)});
        if (options.ShowHelp)
            std::fputs(TOptions::Help, stdout);
        else
            Serve(options);
        return 0;
    } catch (const TUsageError& error) {
        Report(std::string(error.what()) + "\n" + TOptions::Usage);
        return 2;
    } catch (const std::exception& error) {
        Report(error.what());
        return 1;
    }
}
