#include "platform/TimerGate.h"

TTimerGate::TTimerGate(TSpan period, TQuietRule rule) : Period(period), FRule(rule) {}

void TTimerGate::SetRule(TQuietRule rule)
{
    FRule = rule;
}

TTimerGate::TStep TTimerGate::OnReadable(TTime now, TInput input)
{
    if (input.Queued == 0)
        return Idle(input);
    if (input.Queued >= FRule.FullRead)
        return {TStep::Deliver};
    return WaitFor(now, FRule.Quiet, input);
}

TTimerGate::TStep TTimerGate::OnWaitOver(TTime now, TInput input)
{
    if (input.Queued == 0)
        return Idle(input);
    if (input.Queued >= FRule.FullRead || input.Queued <= Seen)
        return {TStep::Deliver};
    return WaitFor(now, FRule.Quiet, input);
}

TTimerGate::TStep TTimerGate::AfterDelivery(TTime now, TInput input)
{
    if (input.Queued == 0)
        return Idle(input);
    // Still a full read: the next at the period. Less: the rest of a piece,
    // or the start of the next, waited for as from a new readable.
    return WaitFor(now, input.Queued >= FRule.FullRead ? Period : TSpan(FRule.Quiet), input);
}

TTimerGate::TStep TTimerGate::Idle(TInput input)
{
    return {input.HungUp ? TStep::Rest : TStep::Watch};
}

TTimerGate::TStep TTimerGate::WaitFor(TTime now, TSpan span, TInput input)
{
    Seen = input.Queued;
    return {TStep::Wait, now + span};
}
