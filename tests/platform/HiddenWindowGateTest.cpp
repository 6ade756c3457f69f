// The gated poll timer against a free-running one, in virtual time: the same
// byte timings go through both, and every chunk must come out the same, read
// at the same moment. Nothing here waits for real time.
#include "platform/TimerGate.h"

#include <gmock/gmock.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using TTime = TTimerGate::TTime;
using TSpan = std::chrono::microseconds; // virtual time since the timer was set

constexpr TSpan Period = 10ms;
constexpr TSpan ReadWait = 1ms;
constexpr std::size_t BufSize = 13;
const TTime Since = TTime{} + 1000s;

struct TArrival
{
    TSpan At;
    std::string Bytes;
};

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
// queue until read; from the hang-up on it is readable for ever, but reads
// give nothing. Time only moves forward.
class TVirtualLine
{
public:
    TVirtualLine(std::vector<TArrival> arrivals, std::optional<TSpan> hangUp)
        : Arrivals(std::move(arrivals)), HangUp(hangUp)
    {
    }

    // A read as the serial calls make it: it waits up to ReadWait for the
    // first byte, then takes at most BufSize queued bytes. Returns the bytes
    // and when the read ended.
    std::pair<std::string, TSpan> Read(TSpan at)
    {
        Take(at);
        if (HungUp(at))
            return {"", at};
        if (Queue.empty() && Next < Arrivals.size() && Arrivals[Next].At < at + ReadWait &&
            !HungUp(Arrivals[Next].At)) {
            at = Arrivals[Next].At;
            Take(at);
        }
        std::string chunk = Queue.substr(0, BufSize);
        Queue.erase(0, chunk.size());
        return {chunk, at};
    }

    bool Readable(TSpan at)
    {
        Take(at);
        return HungUp(at) || !Queue.empty();
    }

    // The first moment from `at` on at which the line is readable.
    std::optional<TSpan> ReadableFrom(TSpan at)
    {
        if (Readable(at))
            return at;
        std::optional<TSpan> from = HangUp;
        if (Next < Arrivals.size() && (!from || Arrivals[Next].At < *from))
            from = Arrivals[Next].At;
        return from;
    }

private:
    bool HungUp(TSpan at) const { return HangUp && at >= *HangUp; }

    void Take(TSpan upTo)
    {
        for (; Next < Arrivals.size() && Arrivals[Next].At <= upTo; ++Next)
            if (!HungUp(Arrivals[Next].At))
                Queue += Arrivals[Next].Bytes;
    }

    std::vector<TArrival> Arrivals;
    std::optional<TSpan> HangUp;
    std::size_t Next = 0;
    std::string Queue;
};

struct TRun
{
    std::vector<TChunk> Chunks;
    std::vector<TSpan> Deliveries; // when each timer message came
};

// The free-running timer: a read at every mark up to `end`.
TRun Plain(TVirtualLine line, TSpan end)
{
    TRun run;
    for (TSpan mark = Period; mark <= end; mark += Period) {
        run.Deliveries.push_back(mark);
        auto [bytes, at] = line.Read(mark);
        if (!bytes.empty())
            run.Chunks.push_back({at, bytes});
    }
    return run;
}

TSpan Virtual(TTime t)
{
    return std::chrono::duration_cast<TSpan>(t - Since);
}

// The gated timer, driven as the hidden window drives it: wait for the line
// to become readable, deliver when the gate says, and after each delivery
// either go on at the next mark or wait again.
TRun Gated(TVirtualLine line, TSpan end)
{
    TRun run;
    TTimerGate gate(Since, Period, ReadWait);
    TSpan now{0};
    std::optional<TSpan> due;
    for (;;) {
        if (!due) {
            const std::optional<TSpan> readable = line.ReadableFrom(now);
            if (!readable || *readable > end)
                break;
            due = Virtual(gate.DueOnReadable(Since + *readable));
        }
        if (*due > end)
            break;
        run.Deliveries.push_back(*due);
        auto [bytes, at] = line.Read(*due);
        if (!bytes.empty())
            run.Chunks.push_back({at, bytes});
        now = at;
        const auto next = gate.AfterDelivery(Since + at, line.Readable(at));
        due = next ? std::optional<TSpan>(Virtual(*next)) : std::nullopt;
    }
    return run;
}

std::size_t CountFrom(const std::vector<TSpan>& times, TSpan from)
{
    return static_cast<std::size_t>(
        std::count_if(times.begin(), times.end(), [from](TSpan t) { return t >= from; }));
}

TEST(TimerGate, EdgeTimingsGiveTheSameChunks)
{
    using us = std::chrono::microseconds;
    const std::vector<TArrival> arrivals = {
        {3ms, "early"},
        {30ms, "on a mark"},
        {us(40'500), "in the wait"},
        {us(51'000), "wait is over"},
        {us(100'200), "half"},
        {us(100'700), "other half"},
        {us(200'300), "thirty bytes come here at once"},
        {us(215'000), "more"},
        {us(309'999), "just before"},
        {us(400'200), "two in"},
        {405ms, "one period"},
        {us(500'100), "A"},
        {us(500'200), "B"},
        {us(500'900), "C"},
        {us(501'000), "D"},
    };
    const TSpan end = 1s;
    const TRun plain = Plain(TVirtualLine(arrivals, std::nullopt), end);
    const TRun gated = Gated(TVirtualLine(arrivals, std::nullopt), end);
    EXPECT_EQ(gated.Chunks, plain.Chunks);
    // Spot checks of the free-running timer's chunks that the gate must match.
    EXPECT_THAT(plain.Chunks, ::testing::Contains(TChunk{us(40'500), "in the wait"}));
    EXPECT_THAT(plain.Chunks, ::testing::Contains(TChunk{60ms, "wait is over"}));
    EXPECT_THAT(plain.Chunks, ::testing::Contains(TChunk{us(100'200), "half"}));
    EXPECT_THAT(plain.Chunks, ::testing::Contains(TChunk{220ms, "oncemore"}));
    EXPECT_THAT(plain.Chunks, ::testing::Contains(TChunk{110ms, "other half"}));
    EXPECT_THAT(plain.Chunks, ::testing::Contains(TChunk{us(500'100), "A"}));
    EXPECT_THAT(plain.Chunks, ::testing::Contains(TChunk{510ms, "BCD"}));
    EXPECT_LT(gated.Deliveries.size(), plain.Deliveries.size() / 3);
}

// Random traffic: gaps from nothing to a few periods, chunks of all sizes
// around the buffer's, then a hang-up.
TEST(TimerGate, RandomTimingsGiveTheSameChunksAndHangUpKeepsThePeriod)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        std::vector<TArrival> arrivals;
        TSpan at{0};
        for (int i = 0; i < 500; ++i) {
            at += TSpan(random() % 40'000);
            arrivals.push_back(
                {at, std::string(1 + random() % 30, static_cast<char>('a' + i % 26))});
        }
        const TSpan hangUp = at + 500ms;
        const TSpan end = hangUp + 1s;
        const TRun plain = Plain(TVirtualLine(arrivals, hangUp), end);
        const TRun gated = Gated(TVirtualLine(arrivals, hangUp), end);
        ASSERT_EQ(gated.Chunks, plain.Chunks) << "seed " << seed;
        // From the first mark after the hang-up on, a message at every mark.
        EXPECT_EQ(CountFrom(gated.Deliveries, hangUp + Period),
                  CountFrom(plain.Deliveries, hangUp + Period))
            << "seed " << seed;
    }
}

// The monitor's own traffic: one 8-byte reply a second. The gate then
// delivers about once per reply instead of a hundred times a second.
TEST(TimerGate, ReplyOnceASecondCostsAboutOneDeliveryPerReply)
{
    std::vector<TArrival> arrivals;
    for (int s = 0; s < 60; ++s)
        arrivals.push_back({std::chrono::seconds(s) + 7321us, "8 bytes!"});
    const TSpan end = 61s;
    const TRun plain = Plain(TVirtualLine(arrivals, std::nullopt), end);
    const TRun gated = Gated(TVirtualLine(arrivals, std::nullopt), end);
    EXPECT_EQ(gated.Chunks, plain.Chunks);
    EXPECT_EQ(plain.Deliveries.size(), 6100u);
    EXPECT_EQ(gated.Deliveries.size(), 60u);
}

} // namespace
