#include "platform/TimerGate.h"

#include <algorithm>

TTimerGate::TTimerGate(TTime since, TSpan period, TSpan readWait)
    : Since(since), Period(period), ReadWait(readWait), Pending(since), LastDelivered(since)
{
}

TTimerGate::TTime TTimerGate::DueOnReadable(TTime now)
{
    const TTime lastMark = Since + (now - Since) / Period * Period;
    if (lastMark != Since && lastMark != LastDelivered && now - lastMark < ReadWait) {
        Pending = lastMark;
        return now;
    }
    Pending = MarkAfter(now);
    return Pending;
}

std::optional<TTimerGate::TTime> TTimerGate::AfterDelivery(TTime now, bool stillReadable)
{
    LastDelivered = Pending;
    if (!stillReadable)
        return std::nullopt;
    Pending = MarkAfter(std::max(now, LastDelivered)); // never the same mark twice
    return Pending;
}

TTimerGate::TTime TTimerGate::MarkAfter(TTime time) const
{
    return Since + ((time - Since) / Period + 1) * Period;
}
