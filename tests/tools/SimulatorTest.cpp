// End to end: the real flowscale-sim binary on a real pseudo-terminal. Its
// command line, its line, its link and its signals; the option parser, the
// request scanner and the scale model have their tables in process.

#include "support/BigEndianSingle.h"
#include "support/LineEnd.h"
#include "support/PtyPair.h"
#include "tools/sim/Options.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Generous for what must come, short for what must not.
constexpr auto Arrives = 2000ms;
// Silence is only watched for this long, so a byte arriving later than 300 ms would pass those
// checks unseen.
constexpr auto StaysAway = 300ms;

// The eight bytes sent for --total 0x41200000 --flow 0x3F800000: the total's word, then the
// flow's, each big-endian.
const std::string FixedReply("\x41\x20\x00\x00\x3F\x80\x00\x00", 8); // 10 t, 1125 t/h

// Seconds on CLOCK_MONOTONIC, the clock whose readings bracket the log's times in
// LogsEachRequestAndReplyWithTheMonotonicClock.
double Monotonic()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The simulator as a child process; killed if a test leaves it running.
class TSimulator
{
public:
    explicit TSimulator(std::vector<std::string> args)
    {
        int out[2];
        int err[2];
        // Both pipes are close-on-exec, so only the dup2 copies on standard output and error reach
        // the child. The write ends are closed here after spawning, so reads see end of file once
        // the child has exited.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // FLOWSCALE_SIM, the binary's path as a macro, serves both as the program to run and as
        // argv[0].
        args.insert(args.begin(), FLOWSCALE_SIM);
        std::vector<char*> argv;
        // argv points into the strings of args, which live until the constructor returns, after
        // posix_spawn has used them.
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&Pid, FLOWSCALE_SIM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        Output = out[0];
        Errors = err[0];
        if (spawned != 0)
            throw std::runtime_error("cannot start " FLOWSCALE_SIM);
    }
    ~TSimulator()
    {
        // Pid is -1 once Wait has reaped the child, so a simulator that already ended is neither
        // killed nor waited for again.
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        close(Output);
        close(Errors);
    }
    TSimulator(const TSimulator&) = delete;
    TSimulator& operator=(const TSimulator&) = delete;

    // The first line on its standard output: the path of the line to open.
    std::string Path()
    {
        // A zero wait takes whatever is already buffered. Then it reads one byte at a time, each
        // within Arrives, until a newline appears. If the child writes nothing more, it returns
        // what it has, without a newline.
        std::string line = ReadUpTo(Output, 4096, 0ms);
        while (line.find('\n') == std::string::npos) {
            const std::string more = ReadUpTo(Output, 1, Arrives);
            if (more.empty())
                return line;
            line += more;
        }
        return line.substr(0, line.find('\n'));
    }

    pid_t Id() const { return Pid; }

    // What it wrote on its standard error, once it has ended.
    std::string Messages() { return ReadUpTo(Errors, 4096, Arrives); }

    // What it wrote on its standard output, once it has ended.
    std::string Printed() { return ReadUpTo(Output, 4096, Arrives); }

    // Sends the signal and returns the exit status, or nothing if it does not end.
    std::optional<int> Stop(int signal = SIGTERM)
    {
        kill(Pid, signal);
        return Wait();
    }

    std::optional<int> Wait()
    {
        // Polls with WNOHANG every 10 ms for up to Arrives, so a hung simulator fails the test
        // instead of blocking it.
        for (auto waited = 0ms; waited < Arrives; waited += 10ms) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                // A death by signal is reported as 128 plus the signal number, as shells do;
                // SIGKILL, for example, gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

private:
    pid_t Pid = -1;
    int Output = -1;
    int Errors = -1;
};

std::vector<std::string> Lines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The time at the end of a log line; from_chars, as the process locale may use a comma.
double Time(const std::string& logLine)
{
    // -1 remains when nothing after the last space parses as a number.
    double seconds = -1.0;
    // On a line without a space, rfind gives npos, and npos + 1 wraps to 0, so the whole line is
    // parsed.
    std::from_chars(logLine.data() + logLine.rfind(' ') + 1, logLine.data() + logLine.size(),
                    seconds);
    return seconds;
}

class Simulator : public ::testing::Test
{
protected:
    // Names are unique to this test process and test. A file left under the same name is removed
    // first, and every path handed out is removed again in TearDown.
    fs::path TempPath(const std::string& name)
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const fs::path path =
            fs::temp_directory_path() /
            ("flowscale-sim-" + std::to_string(getpid()) + "-" + test->name() + "-" + name);
        fs::remove(path);
        Created.push_back(path);
        return path;
    }
    void TearDown() override
    {
        for (const auto& path : Created)
            fs::remove(path);
    }

    std::vector<fs::path> Created;
};

TEST_F(Simulator, AnswersWithATotalThatGrowsWithTheFlow)
{
    TSimulator sim({});
    // Path blocks until the simulator prints its line, so the line exists before it is opened.
    TLineEnd line(sim.Path());

    line.Send("T0W");
    const std::string first = line.Receive(8, Arrives);
    ASSERT_EQ(first.size(), 8u);
    line.Send("T0W");
    const std::string second = line.Receive(8, Arrives);
    ASSERT_EQ(second.size(), 8u);

    // The model's flow, 300 to 500 t/h, and a total counted from the start.
    const float flow = FromBigEndianSingle(first.data() + 4) * 1125.0f;
    EXPECT_GE(flow, 300.0f);
    EXPECT_LE(flow, 500.0f);
    EXPECT_GT(FromBigEndianSingle(first.data()), 0.0f);
    // The second reply comes later, so the model's total, counted from the start, must be strictly
    // larger.
    EXPECT_GT(FromBigEndianSingle(second.data()), FromBigEndianSingle(first.data()));
}

TEST_F(Simulator, SilentScaleNeverAnswersButLogsTheRequest)
{
    const fs::path log = TempPath("log");
    TSimulator sim({"--silent", "--log", log});
    TLineEnd line(sim.Path());

    line.Send("T0W");
    // Asking for one byte within StaysAway is enough to show that no reply came.
    EXPECT_EQ(line.Receive(1, StaysAway), "");
    // The log is read only after the simulator has ended with status 0 on SIGTERM.
    ASSERT_EQ(sim.Stop(), 0);
    EXPECT_THAT(Lines(log), ElementsAre(MatchesRegex("req T0W [0-9]+\\.[0-9]{6}")));
}

// Each way of sending puts the reply on the line in its pieces, each logged,
// with at least their gaps between them.
TEST_F(Simulator, RepliesComeInPiecesWithTheirGaps)
{
    struct TCase
    {
        std::vector<std::string> Way;
        std::size_t Pieces;
        double Span; // seconds from the first piece to the last, at least
    };
    // --paced sends one byte every 1/480 s, so eight bytes span seven gaps of 10/4800 s each,
    // about 14.6 ms in all. --split leaves 100 ms between its two pieces and --bursts 16 ms.
    const TCase cases[] = {
        {{"--split"}, 2, 0.1},
        {{"--bursts", "16"}, 2, 0.016},
        {{"--paced"}, 8, 7 * 10 / 4800.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Way[0]);
        const fs::path log = TempPath("log");
        std::vector<std::string> args = c.Way;
        // Fixed words make every piece's bytes known, so the pieces' hex can be joined and checked
        // against the whole reply.
        args.insert(args.end(), {"--total", "0x41200000", "--flow", "0x3F800000", "--log", log});
        TSimulator sim(args);
        TLineEnd line(sim.Path());

        line.Send("T0W");
        EXPECT_EQ(line.Receive(8, Arrives), FixedReply);
        ASSERT_EQ(sim.Stop(), 0);
        const auto lines = Lines(log);
        // The first log line is the request; one line follows for each piece.
        ASSERT_EQ(lines.size(), 1 + c.Pieces);
        std::string hex;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_THAT(lines[i], MatchesRegex("reply [0-9A-F]+ .*"));
            // Drops the six characters of "reply " and the time after the last space, leaving the
            // piece's hex.
            hex += lines[i].substr(6, lines[i].rfind(' ') - 6);
        }
        EXPECT_EQ(hex, "412000003F800000");
        // Each logged time may be up to a microsecond off, so 2e-6 allows for both ends of the
        // span.
        EXPECT_GE(Time(lines.back()) - Time(lines[1]), c.Span - 2e-6); // times in whole µs
    }
}

TEST_F(Simulator, DelayComesBeforeTheReply)
{
    const fs::path log = TempPath("log");
    TSimulator sim({"--delay", "300", "--log", log});
    TLineEnd line(sim.Path());

    line.Send("T0W");
    // 200 ms in, still within the 300 ms delay, no byte may have come yet.
    EXPECT_EQ(line.Receive(1, 200ms), "");
    EXPECT_EQ(line.Receive(8, Arrives).size(), 8u);
    ASSERT_EQ(sim.Stop(), 0);
    const auto lines = Lines(log);
    ASSERT_EQ(lines.size(), 2u);
    // The request's and the reply's log times must be at least the 300 ms delay apart.
    EXPECT_GE(Time(lines[1]) - Time(lines[0]), 0.3);
}

TEST_F(Simulator, LogsEachRequestAndReplyWithTheMonotonicClock)
{
    const fs::path log = TempPath("log");
    const double before = Monotonic();
    // --total -10 gives the word C1200000 and --flow 0 gives 00000000, the hex the reply lines
    // below must show.
    TSimulator sim({"--total", "-10", "--flow", "0", "--log", log});
    TLineEnd line(sim.Path());

    for (const char* request : {"T0W", "T4W"}) {
        line.Send(request);
        EXPECT_EQ(line.Receive(8, Arrives).size(), 8u);
    }
    ASSERT_EQ(sim.Stop(), 0);
    const double after = Monotonic();
    const auto lines = Lines(log);
    ASSERT_THAT(lines, ElementsAre(MatchesRegex("req T0W [0-9]+\\.[0-9]{6}"),
                                   MatchesRegex("reply C120000000000000 [0-9]+\\.[0-9]{6}"),
                                   MatchesRegex("req T4W [0-9]+\\.[0-9]{6}"),
                                   MatchesRegex("reply C120000000000000 [0-9]+\\.[0-9]{6}")));
    for (const auto& entry : lines) {
        // Every logged time must fall between readings of the same clock taken before spawning and
        // after stopping, with a microsecond to spare for rounding.
        EXPECT_GE(Time(entry), before - 1e-6) << entry;
        EXPECT_LE(Time(entry), after + 1e-6) << entry;
    }
}

TEST_F(Simulator, LinkIsMadeAndRemovedOnTheSignal)
{
    // Both SIGTERM and SIGINT must end the simulator with status 0 and remove its link.
    for (const int signal : {SIGTERM, SIGINT}) {
        const fs::path link = TempPath("link-" + std::to_string(signal));
        TSimulator sim({"--link", link});
        const std::string path = sim.Path();
        ASSERT_TRUE(fs::is_symlink(link)) << signal;
        EXPECT_EQ(fs::read_symlink(link), path);
        {
            // Opening through the link must reach the same line the simulator answers on.
            TLineEnd line(link);
            line.Send("T0W");
            EXPECT_EQ(line.Receive(8, Arrives).size(), 8u);
        }
        EXPECT_EQ(sim.Stop(signal), 0) << signal;
        // symlink_status looks at the link itself, so a dangling link left behind would still
        // count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << signal;
    }
}

TEST_F(Simulator, ReplacesALinkLeftBehind)
{
    const fs::path link = TempPath("link");
    // A dangling link at the --link path must be replaced, not stop the simulator from starting.
    fs::create_symlink("/nonexistent", link);
    TSimulator sim({"--link", link});
    const std::string path = sim.Path(); // waits until the simulator is up
    EXPECT_EQ(fs::read_symlink(link), path);
}

TEST_F(Simulator, KeepsAnsweringAfterTheMonitorReopensTheLine)
{
    TSimulator sim({"--total", "0x41200000", "--flow", "0x3F800000"});
    const std::string path = sim.Path();
    // Each round opens and closes the line, so the second round checks that the simulator still
    // answers after the far end has closed once.
    for (int round = 0; round < 2; ++round) {
        TLineEnd line(path);
        line.Send("T0W");
        EXPECT_EQ(line.Receive(8, Arrives), FixedReply) << round;
    }
}

TEST_F(Simulator, IntervalRepliesUnasked)
{
    TSimulator sim({"--interval", "100", "--total", "0x41200000", "--flow", "0x3F800000"});
    TLineEnd line(sim.Path());
    // No request is sent: at a 100 ms interval, two fixed replies must come on their own within
    // Arrives.
    EXPECT_EQ(line.Receive(16, Arrives), FixedReply + FixedReply);
}

TEST_F(Simulator, NoiseFirstThenReplies)
{
    const fs::path log = TempPath("log");
    TSimulator sim({"--noise", "1", "--seed", "7", "--total", "0x41200000", "--flow", "0x3F800000",
                    "--log", log});
    TLineEnd line(sim.Path());

    line.Send("T0W");
    // The request falls within the one second of noise, and noise must have come by 900 ms.
    EXPECT_FALSE(line.Receive(4096, 900ms).empty()) << "noise expected";
    // Sleeping past the noise's one-second end and then draining leaves the line empty for the
    // next request.
    std::this_thread::sleep_for(300ms);
    line.Receive(4096, 50ms); // the last of the noise
    line.Send("T0W");
    EXPECT_EQ(line.Receive(8, Arrives), FixedReply);
    // A single reply: the request made during the noise must not be answered late.
    EXPECT_EQ(line.Receive(1, StaysAway), "");
    ASSERT_EQ(sim.Stop(), 0);

    // The request during the noise gets no reply; every burst is 1 to 64 bytes.
    const auto lines = Lines(log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(lines.front(), MatchesRegex("noise .*"));
    EXPECT_THAT(lines[lines.size() - 2], MatchesRegex("req T0W .*"));
    EXPECT_THAT(lines.back(), MatchesRegex("reply 412000003F800000 .*"));
    std::size_t requests = 0;
    // Every log line but the last two must be a burst of noise or that one request made during it.
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        requests += lines[i].starts_with("req ");
        EXPECT_THAT(lines[i], MatchesRegex("(noise ([0-9A-F]{2}){1,64}|req T0W) [0-9.]+"));
    }
    EXPECT_EQ(requests, 1u);
}

// The early bytes wait on the line for whoever opens it first.
TEST_F(Simulator, EarlyBytesWaitOnTheLineBeforeItIsOpened)
{
    const fs::path log = TempPath("log");
    TSimulator sim({"--early", "5", "--seed", "3", "--log", log});
    TLineEnd line(sim.Path());
    // The five bytes were written before anything opened the line, and they must still be here to
    // read.
    const std::string early = line.Receive(5, Arrives);
    EXPECT_EQ(early.size(), 5u);
    ASSERT_EQ(sim.Stop(), 0);
    const auto lines = Lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], MatchesRegex("early ([0-9A-F]{2}){5} [0-9.]+"));
}

TEST_F(Simulator, AnswersOnAGivenDevice)
{
    TPtyPair scaleLine; // the test holds the master side, the simulator opens the slave
    TSimulator sim(
        {"--device", scaleLine.SlavePath(), "--total", "0x41200000", "--flow", "0x3F800000"});
    // With --device, the simulator prints the given path instead of a line of its own.
    EXPECT_EQ(sim.Path(), scaleLine.SlavePath());
    scaleLine.Send("T0W");
    EXPECT_EQ(scaleLine.Receive(8, Arrives), FixedReply);
}

TEST_F(Simulator, SendsDecimalValuesAsSinglesWithTheFlowDividedBy1125)
{
    TSimulator sim({"--total", "10.5", "--flow", "250"});
    TLineEnd line(sim.Path());
    line.Send("T0W");
    // 10.5 and 250 / 1125 = 0.2222222
    EXPECT_EQ(line.Receive(8, Arrives), std::string("\x41\x28\x00\x00\x3E\x63\x8E\x39", 8));
}

TEST_F(Simulator, HelpPrintsTheOptionsAndEnds)
{
    TSimulator sim({"--help"});
    EXPECT_EQ(sim.Wait(), 0);
    // --help must print exactly TOptions::Help on standard output and nothing on standard error.
    EXPECT_EQ(sim.Printed(), TOptions::Help);
    EXPECT_EQ(sim.Messages(), "");
}

TEST_F(Simulator, SaysWhyItCannotRun)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string messages;
    };
    // A usage error ends with status 2, its message and the usage line. A device that cannot be
    // opened ends with status 1 and the system's error text.
    const std::vector<Case> cases{
        {{"--delay", "-1"},
         2,
         "flowscale-sim: --delay needs a whole number from 0\n" + std::string(TOptions::Usage) +
             "\n"},
        {{"--device", "/nonexistent/tty"},
         1,
         "flowscale-sim: cannot open /nonexistent/tty: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        TSimulator sim(c.args);
        EXPECT_EQ(sim.Wait(), c.status) << c.args[0];
        EXPECT_EQ(sim.Messages(), c.messages) << c.args[0];
    }
}

TEST_F(Simulator, AFailureWhileAnsweringStillRemovesTheLink)
{
#ifdef FLOWSCALE_SANITIZE
    GTEST_SKIP() << "the sanitizers' runtime in the simulator needs descriptors of its own";
#endif
    const fs::path link = TempPath("link");
    TSimulator sim({"--link", link});
    TLineEnd line(sim.Path());
    ASSERT_TRUE(fs::is_symlink(link));

    // Allowed no descriptors, its next poll() fails; the request wakes it.
    const rlimit none{0, 0};
    // prlimit lowers the running child's descriptor limit to zero from outside. The request then
    // wakes it, and its next poll fails with EINVAL, because the number of descriptors it polls
    // now exceeds that limit.
    ASSERT_EQ(prlimit(sim.Id(), RLIMIT_NOFILE, &none, nullptr), 0);
    line.Send("T0W");
    EXPECT_EQ(sim.Wait(), 1);
    EXPECT_EQ(sim.Messages(), "flowscale-sim: poll: Invalid argument\n");
    // Even on this failure, with exit status 1, the link must be gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

} // namespace
