#include "platform/TimerGate.h"

TTimerGate::TTimerGate(TSpan period, TQuietRule rule) : Period(period), Rule(rule) {}

void TTimerGate::SetRule(TQuietRule rule)
{
    Rule = rule;
}

TTimerGate::TStep TTimerGate::OnReadable(TTime now, TInput input)
{
    if (input.Queued == 0)
        return Idle(input);
    if (input.Queued >= Rule.FullRead)
        return {TStep::Deliver};
    return WaitFor(now, Rule.Quiet, input);
}

TTimerGate::TStep TTimerGate::OnWaitOver(TTime now, TInput input)
{
    if (input.Queued == 0)
        return Idle(input);
    if (input.Queued >= Rule.FullRead || input.Queued <= Seen)
        return {TStep::Deliver};
    return WaitFor(now, Rule.Quiet, input);
}

TTimerGate::TStep TTimerGate::AfterDelivery(TTime now, TInput input)
{
    if (input.Queued == 0)
        return Idle(input);
    // Still a full read: the next at the period. Less: the rest of a piece,
    // or the start of the next, waited for as from a new readable.
    return WaitFor(now, input.Queued >= Rule.FullRead ? Period : TSpan(Rule.Quiet), input);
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
