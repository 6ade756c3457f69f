// The read gate in virtual time: a virtual serial line gives bytes by
// schedule, the gate is driven as the port driver drives it, and what comes
// out (the chunks, when each is read, when the timer woke) is judged by the
// rule: a chunk ends only where a read was full or the line was quiet for the
// quiet time, each is read soon after its last byte, nothing is lost, and a
// hung-up line costs no wake-ups. Gates broken on purpose must fail the same
// judgement. Nothing here waits for real time.
#include "serial/ReadGate.h"

#include <cstdint>
#include <gmock/gmock.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using TTime = TReadGate::TTime;
using TStep = TReadGate::TStep;
using TInput = TReadGate::TInput;
using TSpan = std::chrono::microseconds; // virtual time since the timer was set

constexpr std::chrono::milliseconds Period = 10ms;
constexpr TSpan Quiet = 20ms;
constexpr std::size_t FullRead = 13;
constexpr TQuietRule Rule{std::chrono::duration_cast<std::chrono::milliseconds>(Quiet), FullRead};
constexpr TSpan CharTime = 2083us; // one byte at 4800 baud, 8N1
const TTime Origin = TTime{} + 1000s;

TTime Real(TSpan t)
{
    return Origin + t;
}

TSpan Virtual(TTime t)
{
    return std::chrono::duration_cast<TSpan>(t - Origin);
}

struct TArrival
{
    TSpan At;
    std::string Bytes;
};
using TSchedule = std::vector<TArrival>;

struct TChunk
{
    TSpan At; // when the read took it
    std::string Bytes;
    bool operator==(const TChunk&) const = default;
};

void PrintTo(const TChunk& c, std::ostream* os)
{
    *os << c.At.count() << "us:\"" << c.Bytes << '"';
}

// A serial line in virtual time: bytes arrive as scheduled and wait in the
// queue until read; from the hang-up on nothing more arrives and the line
// reports the hang-up. Time only moves forward.
class TVirtualLine
{
public:
    TVirtualLine(TSchedule schedule, std::optional<TSpan> hangUp)
        : Schedule(std::move(schedule)), HangUp(hangUp)
    {
    }

    TInput Input(TSpan at)
    {
        Take(at);
        return {Queue.size(), HungUp(at)};
    }

    // A read at `at` takes at most a full read of what is queued.
    std::string Read(TSpan at)
    {
        Take(at);
        std::string chunk = Queue.substr(0, FullRead);
        Queue.erase(0, chunk.size());
        return chunk;
    }

    // The first moment from `at` on at which poll would report the line.
    std::optional<TSpan> ReadableFrom(TSpan at)
    {
        const TInput now = Input(at);
        if (now.Queued > 0 || now.HungUp)
            return at;
        std::optional<TSpan> from = HangUp;
        if (Next < Schedule.size() && (!from || Schedule[Next].At < *from))
            from = Schedule[Next].At;
        return from;
    }

private:
    bool HungUp(TSpan at) const { return HangUp && at >= *HangUp; }

    void Take(TSpan upTo)
    {
        for (; Next < Schedule.size() && Schedule[Next].At <= upTo; ++Next)
            if (!HungUp(Schedule[Next].At))
                Queue += Schedule[Next].Bytes;
    }

    TSchedule Schedule;
    std::optional<TSpan> HangUp;
    std::size_t Next = 0;
    std::string Queue;
};

struct TRun
{
    std::vector<TChunk> Chunks;
    std::vector<TSpan> WakeUps; // readable notices and waits that ended
    bool Spun = false;          // woke without end at one moment
};

// Drives a gate as the port driver does: watch the line, wait, deliver
// (one read), rest. Every notice and every wait may come up to `maxLate`
// late, as on a busy machine.
template <class TGate> TRun Drive(TGate gate, TVirtualLine line, TSpan end, TSpan maxLate = {})
{
    std::mt19937 random(7);
    const auto late = [&] { return TSpan(random() % (maxLate.count() + 1)); };
    TRun run;
    TSpan now{0};
    TStep step{TStep::Watch};
    for (int events = 0; events < 100'000; ++events) {
        switch (step.Kind) {
        case TStep::Rest:
            return run;
        case TStep::Watch: {
            const std::optional<TSpan> readable = line.ReadableFrom(now);
            if (!readable || *readable > end)
                return run;
            now = *readable + late();
            run.WakeUps.push_back(now);
            step = gate.OnReadable(Real(now), line.Input(now));
            break;
        }
        case TStep::Wait:
            now = std::max(now, Virtual(step.At) + late());
            if (now > end)
                return run;
            run.WakeUps.push_back(now);
            step = gate.OnWaitOver(Real(now), line.Input(now));
            break;
        case TStep::Deliver:
            if (std::string bytes = line.Read(now); !bytes.empty())
                run.Chunks.push_back({now, bytes});
            step = gate.AfterDelivery(Real(now), line.Input(now));
            break;
        }
    }
    run.Spun = true;
    return run;
}

TRun DriveGate(const TSchedule& schedule, std::optional<TSpan> hangUp, TSpan end,
               TSpan maxLate = {})
{
    return Drive(TReadGate(Period, Rule), TVirtualLine(schedule, hangUp), end, maxLate);
}

// What the rule allows, as a list of faults (empty when there is none).
std::string Judge(const TSchedule& schedule, std::optional<TSpan> hangUp, const TRun& run,
                  TSpan maxLate = {})
{
    if (run.Spun)
        return "spins\n";
    std::vector<TSpan> arrived; // each byte's arrival
    std::string sent;
    for (const TArrival& a : schedule)
        if (!hangUp || a.At < *hangUp) {
            arrived.insert(arrived.end(), a.Bytes.size(), a.At);
            sent += a.Bytes;
        }
    std::string faults, got;
    const auto fault = [&](const std::string& what, TSpan at) {
        faults += what + " at " + std::to_string(at.count()) + " us\n";
    };
    TSpan previousRead{0};
    for (const TChunk& chunk : run.Chunks) {
        got += chunk.Bytes;
        const std::size_t last = got.size() - 1;
        const bool full = chunk.Bytes.size() == FullRead;
        if (chunk.Bytes.size() > FullRead)
            fault("more than a full read", chunk.At);
        if (!full && got.size() < arrived.size() && arrived[got.size()] - arrived[last] < Quiet)
            fault("bytes read apart that came within the quiet time", chunk.At);
        if (last < arrived.size()) {
            const TSpan ready = std::max(arrived[last], previousRead);
            const TSpan allowed = (full ? std::max<TSpan>(Quiet, Period) : 2 * Quiet) + 2 * maxLate;
            if (chunk.At - ready > allowed)
                fault("read late", chunk.At);
        }
        previousRead = chunk.At;
    }
    if (got != sent)
        faults += "lost or changed bytes\n";
    if (hangUp) {
        const TSpan settled = std::max(*hangUp, previousRead);
        const auto after = std::count_if(run.WakeUps.begin(), run.WakeUps.end(),
                                         [&](TSpan t) { return t > settled; });
        if (after > 1)
            fault(std::to_string(after) + " wake-ups after the hang-up", settled);
    }
    return faults;
}

// An 8-byte reply from `at` on: `pieces` writes of the given sizes, `gap` apart.
TSchedule Reply(TSpan at, std::vector<std::size_t> pieces, TSpan gap)
{
    const std::string bytes = "ABCDEFGH";
    TSchedule schedule;
    std::size_t from = 0;
    for (const std::size_t size : pieces) {
        schedule.push_back({at, bytes.substr(from, size)});
        from += size;
        at += gap;
    }
    return schedule;
}

struct TCase
{
    const char* Name;
    TSchedule Schedule;
    std::optional<TSpan> HangUp;
    std::vector<TChunk> Chunks;
    std::size_t WakeUps;
};

std::vector<TCase> Cases()
{
    return {
        {"one write", Reply(0ms, {8}, {}), {}, {{20ms, "ABCDEFGH"}}, 2},
        {"byte-paced", Reply(0ms, {1, 1, 1, 1, 1, 1, 1, 1}, CharTime), {}, {{40ms, "ABCDEFGH"}}, 3},
        {"16 ms bursts, cut after 3", Reply(0ms, {3, 5}, 16ms), {}, {{40ms, "ABCDEFGH"}}, 3},
        {"16 ms bursts, cut after 6", Reply(0ms, {6, 2}, 16ms), {}, {{40ms, "ABCDEFGH"}}, 3},
        {"pairs, one per USB frame",
         Reply(0ms, {2, 2, 2, 2}, 2 * CharTime),
         {},
         {{40ms, "ABCDEFGH"}},
         3},
        {"100 ms split", Reply(0ms, {5, 3}, 100ms), {}, {{20ms, "ABCDE"}, {120ms, "FGH"}}, 4},
        {"20 bytes at once",
         {{0ms, "0123456789abcdefghij"}},
         {},
         {{0ms, "0123456789abc"}, {20ms, "defghij"}},
         2},
        {"hang-up after a reply", Reply(0ms, {8}, {}), 500ms, {{20ms, "ABCDEFGH"}}, 3},
        {"hang-up with a reply queued", Reply(0ms, {8}, {}), 5ms, {{20ms, "ABCDEFGH"}}, 2},
    };
}

TEST(ReadGate, RepliesAsTheWireGivesThemAreReadWholeAndSoon)
{
    for (const TCase& c : Cases()) {
        const TRun run = DriveGate(c.Schedule, c.HangUp, 3s);
        EXPECT_EQ(run.Chunks, c.Chunks) << c.Name;
        EXPECT_EQ(run.WakeUps.size(), c.WakeUps) << c.Name;
        EXPECT_THAT(Judge(c.Schedule, c.HangUp, run), IsEmpty()) << c.Name;
    }
}

// A byte every character time for a second: full reads, none of them late.
TEST(ReadGate, StreamThatNeverGoesQuietIsReadInFullReads)
{
    TSchedule stream;
    for (int i = 0; i < 480; ++i)
        stream.push_back({i * CharTime, std::string(1, static_cast<char>('a' + i % 26))});
    const TRun run = DriveGate(stream, {}, 2s);
    ASSERT_GE(run.Chunks.size(), 480u / FullRead);
    for (std::size_t i = 0; i + 1 < run.Chunks.size(); ++i)
        EXPECT_EQ(run.Chunks[i].Bytes.size(), FullRead) << i;
    EXPECT_THAT(Judge(stream, {}, run), IsEmpty());
}

// Random traffic: runs of bytes at random paces, gaps around the quiet time,
// pieces around the read's size, then a hang-up.
TSchedule RandomSchedule(unsigned seed)
{
    std::mt19937 random(seed);
    TSchedule schedule;
    TSpan at{0};
    for (int run = 0; run < 60; ++run) {
        at += TSpan(random() % 3 == 0 ? random() % 200'000 : random() % 60'000);
        const TSpan pace(random() % 6'000);
        for (auto bytes = 1 + random() % 40; bytes > 0; --bytes) {
            schedule.push_back(
                {at, std::string(1 + random() % 3, static_cast<char>('a' + run % 26))});
            at += pace;
        }
    }
    return schedule;
}

constexpr unsigned Seeds = 30;

TSpan HangUpOf(const TSchedule& s)
{
    return s.back().At + 300ms;
}

TEST(ReadGate, RandomTrafficKeepsTheRuleEvenWithLateTimers)
{
    for (unsigned seed = 1; seed <= Seeds; ++seed) {
        const TSchedule schedule = RandomSchedule(seed);
        const TSpan hangUp = HangUpOf(schedule);
        for (const TSpan late : {TSpan{}, TSpan(15ms)}) {
            const TRun run = DriveGate(schedule, hangUp, hangUp + 2s, late);
            EXPECT_THAT(Judge(schedule, hangUp, run, late), IsEmpty())
                << "seed " << seed << ", timers up to " << late.count() << " us late";
        }
    }
}

// ---- gates broken on purpose: the judgement must catch each of them

// The free-running timer of old: a read at every 10 ms mark.
struct TEveryMark
{
    TStep OnReadable(TTime now, TInput) { return {TStep::Wait, NextMark(now)}; }
    TStep OnWaitOver(TTime, TInput) { return {TStep::Deliver}; }
    TStep AfterDelivery(TTime now, TInput) { return {TStep::Wait, NextMark(now)}; }
    static TTime NextMark(TTime now) { return Real((Virtual(now) / Period + 1) * Period); }
};

// Reads as soon as the line turns readable.
struct TAtOnce : TReadGate
{
    using TReadGate::TReadGate;
    TStep OnReadable(TTime, TInput) { return {TStep::Deliver}; }
};

// One quiet time from readable, without looking whether more came.
struct TFixedWindow : TReadGate
{
    using TReadGate::TReadGate;
    TStep OnWaitOver(TTime, TInput) { return {TStep::Deliver}; }
};

// Keeps watching a hung-up line.
struct TWatchesAfterHangUp : TReadGate
{
    using TReadGate::TReadGate;
    TStep OnReadable(TTime now, TInput input)
    {
        return Watching(TReadGate::OnReadable(now, input));
    }
    TStep AfterDelivery(TTime now, TInput input)
    {
        return Watching(TReadGate::AfterDelivery(now, input));
    }
    static TStep Watching(TStep step)
    {
        return step.Kind == TStep::Rest ? TStep{TStep::Watch} : step;
    }
};

// Looks at a hung-up line at every period.
struct TPeriodAfterHangUp : TReadGate
{
    using TReadGate::TReadGate;
    TStep OnReadable(TTime now, TInput input)
    {
        return Looking(now, TReadGate::OnReadable(now, input));
    }
    TStep OnWaitOver(TTime now, TInput input)
    {
        return Looking(now, TReadGate::OnWaitOver(now, input));
    }
    TStep AfterDelivery(TTime now, TInput input)
    {
        return Looking(now, TReadGate::AfterDelivery(now, input));
    }
    static TStep Looking(TTime now, TStep step)
    {
        return step.Kind == TStep::Rest ? TStep{TStep::Wait, now + ::Period} : step;
    }
};

// The faults that a gate shows on the fixed cases and the random traffic.
template <class TGate> std::string FaultsOf(const TGate& gate)
{
    std::string faults;
    for (const TCase& c : Cases())
        faults += Judge(c.Schedule, c.HangUp, Drive(gate, TVirtualLine(c.Schedule, c.HangUp), 3s));
    for (unsigned seed = 1; seed <= Seeds; ++seed) {
        const TSchedule s = RandomSchedule(seed);
        faults +=
            Judge(s, HangUpOf(s), Drive(gate, TVirtualLine(s, HangUpOf(s)), HangUpOf(s) + 2s));
    }
    return faults;
}

TEST(ReadGate, BrokenGatesAreCaught)
{
    const char* apart = "read apart";
    EXPECT_THAT(FaultsOf(TEveryMark{}), HasSubstr(apart));
    EXPECT_THAT(FaultsOf(TEveryMark{}), HasSubstr("after the hang-up"));
    EXPECT_THAT(FaultsOf(TAtOnce(Period, Rule)), HasSubstr(apart));
    EXPECT_THAT(FaultsOf(TFixedWindow(Period, Rule)), HasSubstr(apart));
    EXPECT_THAT(FaultsOf(TReadGate(Period, {Rule.Quiet, SIZE_MAX})), HasSubstr("read late"));
    EXPECT_THAT(FaultsOf(TWatchesAfterHangUp(Period, Rule)), HasSubstr("spins"));
    EXPECT_THAT(FaultsOf(TPeriodAfterHangUp(Period, Rule)), HasSubstr("after the hang-up"));
    // A quiet time shorter than the 16 ms bursts splits them.
    EXPECT_THAT(FaultsOf(TReadGate(Period, {10ms, FullRead})), HasSubstr(apart));
}

// The quiet time is four character times of the line as set (start, data,
// parity and stop bits), 20 ms at least.
TEST(ReadGate, QuietTimeIsFourCharacterTimesOfTheLine)
{
    struct TCase
    {
        std::uint32_t Baud;
        std::uint8_t ByteSize;
        std::uint8_t Parity;
        std::uint8_t StopBits;
        std::chrono::milliseconds Quiet;
    };
    const TCase cases[] = {
        {4800, 8, TCommState::NoParity, TCommState::OneStopBit, 20ms}, // 8.3 ms
        {2400, 8, TCommState::NoParity, TCommState::OneStopBit, 20ms}, // 16.7 ms
        {1200, 8, TCommState::NoParity, TCommState::OneStopBit, 34ms},
        {600, 8, TCommState::OddParity, TCommState::TwoStopBits, 80ms}, // 12 bits a character
        {300, 7, TCommState::EvenParity, TCommState::TwoStopBits, 147ms},
        {110, 8, TCommState::NoParity, TCommState::OneStopBit, 364ms},
        {110, 5, TCommState::NoParity, TCommState::OneHalfStopBits, 273ms},
        {115200, 8, TCommState::OddParity, TCommState::TwoStopBits, 20ms},
    };
    for (const TCase& c : cases) {
        TCommState line;
        line.BaudRate = c.Baud;
        line.ByteSize = c.ByteSize;
        line.Parity = c.Parity;
        line.StopBits = c.StopBits;
        EXPECT_EQ(TReadGate::RuleFor(line, 13), (TQuietRule{c.Quiet, 13})) << c.Baud << " baud";
    }
}

} // namespace
