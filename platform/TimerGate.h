#pragma once

#include <chrono>
#include <optional>

// When a timer gated by a descriptor's readiness delivers. It keeps to the
// marks of a free-running timer of the same period, counted from when it was
// set, but skips the marks at which a read would find nothing: while the
// descriptor is quiet nothing is due. A read at a mark may wait `readWait`
// for its first byte; bytes that come within that wait after a skipped mark
// are delivered at once, as the read at that mark would have taken them.
class TTimerGate
{
public:
    using TTime = std::chrono::steady_clock::time_point;
    using TSpan = std::chrono::steady_clock::duration;

    TTimerGate(TTime since, TSpan period, TSpan readWait);

    // The descriptor became readable at `now`: when to deliver.
    TTime DueOnReadable(TTime now);
    // A delivery was made and it ended at `now`. When the descriptor is still
    // readable, the next delivery is due at the next mark; otherwise nothing
    // is due until it becomes readable again.
    std::optional<TTime> AfterDelivery(TTime now, bool stillReadable);

private:
    TTime MarkAfter(TTime time) const;

    TTime Since;
    TSpan Period;
    TSpan ReadWait;
    TTime Pending;       // the mark that the coming delivery stands for
    TTime LastDelivered; // the mark that the last delivery stood for
};
