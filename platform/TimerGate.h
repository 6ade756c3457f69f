#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// How a timer gated by a descriptor waits for whole pieces of input.
struct TQuietRule
{
    std::chrono::milliseconds Quiet; // how long the queue must stop growing
    std::size_t FullRead;            // a queue of this many bytes is read at once
    bool operator==(const TQuietRule&) const = default;
};

// When a timer gated by a descriptor's input delivers, as a UART's receive
// FIFO hands bytes over: once the line has gone quiet. While nothing is
// queued the descriptor is watched and nothing is due. When it turns
// readable the queued count is noted and looked at again after the quiet
// time; a count that has not grown since the last look is delivered, one that
// has grown is noted and waited for again. Bytes that follow each other
// within the quiet time are therefore never delivered apart (unless a read
// would be full), and the last byte of a piece is delivered one to two quiet
// times after it came. A queue that holds a full read is delivered at once,
// and again at the timer's period while it stays full, so a stream that never
// goes quiet is still read. A hang-up with nothing queued ends it all: every
// later read would find nothing, so nothing more is watched or armed.
class TTimerGate
{
public:
    using TTime = std::chrono::steady_clock::time_point;
    using TSpan = std::chrono::steady_clock::duration;

    // What the descriptor shows at a moment.
    struct TInput
    {
        std::size_t Queued; // bytes a read would find
        bool HungUp;        // poll reported a hang-up or an error
    };

    // What to do next.
    struct TStep
    {
        enum TKind : std::uint8_t {
            Watch,   // wait for the descriptor to turn readable
            Wait,    // look again at `At`
            Deliver, // deliver now
            Rest     // hung up: nothing more, ever
        };
        TKind Kind;
        TTime At{};
        bool operator==(const TStep&) const = default;
    };

    TTimerGate(TSpan period, TQuietRule rule);

    TQuietRule Rule() const { return FRule; }
    void SetRule(TQuietRule rule);

    // The descriptor turned readable (or hung up) at `now`.
    TStep OnReadable(TTime now, TInput input);
    // The moment of the last Wait came.
    TStep OnWaitOver(TTime now, TInput input);
    // A delivery has been handled; `now` is when it ended. Never Deliver.
    TStep AfterDelivery(TTime now, TInput input);

private:
    // Nothing queued: watch, or rest for good after a hang-up.
    static TStep Idle(TInput input);
    TStep WaitFor(TTime now, TSpan span, TInput input);

    TSpan Period;
    TQuietRule FRule;
    std::size_t Seen = 0; // the count at the last look
};
