#pragma once

#include "platform/SerialApi.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

// How the poll timer waits for whole pieces of input.
struct TQuietRule
{
    std::chrono::milliseconds Quiet; // how long the queue must stop growing
    std::size_t FullRead;            // a queue of this many bytes is read at once
    bool operator==(const TQuietRule&) const = default;
};

// When the port's poll timer reads a chunk, as a UART's receive FIFO hands
// bytes over: once the line has gone quiet for four character times at its
// speed, 20 ms at least. While nothing is queued the port's descriptor is
// watched and nothing is due. When it turns readable the queued count is
// noted and looked at again after the quiet time; a count that has not grown
// since the last look is read, one that has grown is noted and waited for
// again. Bytes that follow each other within the quiet time are therefore
// never read apart (unless a read would be full), and the last byte of a
// piece is read one to two quiet times after it came. A queue that holds a
// full read is read at once, and again at the timer's period while it stays
// full, so a stream that never goes quiet is still read. A hang-up with
// nothing queued ends it all: every later read would find nothing, so
// nothing more is watched or armed.
//
// The gate only decides, from what the port's input queue shows; it makes
// no call of its own. TCommPortDriver watches the descriptor, arms the waits
// and reads when told to.
class TReadGate
{
public:
    using TTime = std::chrono::steady_clock::time_point;
    using TSpan = std::chrono::steady_clock::duration;

    // The shortest period granted; a poll timer asked for 0 ms gets it.
    static constexpr std::chrono::milliseconds ShortestPeriod{10};

    // What the port's input queue shows at a moment.
    using TInput = TInputQueue;

    // What to do next.
    struct TStep
    {
        enum TKind : std::uint8_t {
            Watch,   // wait for the descriptor to turn readable
            Wait,    // look again at `At`
            Deliver, // read now
            Rest     // hung up: nothing more, ever
        };
        TKind Kind;
        TTime At{};
        bool operator==(const TStep&) const = default;
    };

    // The rule for a line set as `line` (at a speed above 0), whose
    // characters take its start, data, parity and stop bits on the wire, with
    // reads of at most `fullRead` bytes.
    static TQuietRule RuleFor(const TCommState& line, std::size_t fullRead);

    // `period` is the poll timer's, ShortestPeriod at least.
    TReadGate(std::chrono::milliseconds period, TQuietRule rule);

    void SetRule(TQuietRule rule);

    // The descriptor turned readable (or hung up) at `now`.
    TStep OnReadable(TTime now, TInput input);
    // The moment of the last Wait came.
    TStep OnWaitOver(TTime now, TInput input);
    // A read has been handled; `now` is when it ended. Never Deliver.
    TStep AfterDelivery(TTime now, TInput input);

private:
    // Nothing queued: watch, or rest for good after a hang-up.
    static TStep Idle(TInput input);
    TStep WaitFor(TTime now, TSpan span, TInput input);

    std::chrono::milliseconds FPeriod;
    TQuietRule FRule;
    std::size_t Seen = 0; // the count at the last look
};
