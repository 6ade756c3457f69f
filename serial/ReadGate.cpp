#include "serial/ReadGate.h"

#include <algorithm>
#include <cstdint>
#include <poll.h>
#include <sys/ioctl.h>

namespace {

// The shortest quiet time: longer than the 16 ms for which a USB adapter may
// hold received bytes before it hands them over, so that its pieces of one
// reply are read together.
constexpr std::chrono::milliseconds ShortestQuiet{20};
// How many character times the line must stay quiet, as a UART's FIFO waits
// before it hands its bytes over.
constexpr std::uint32_t QuietCharacters = 4;

} // namespace

TQuietRule TReadGate::RuleFor(std::uint32_t baud, std::uint32_t characterHalfBits,
                              std::size_t fullRead)
{
    const std::chrono::milliseconds characters{
        (QuietCharacters * characterHalfBits * 1000 + 2 * baud - 1) / (2 * baud)};
    return {std::max(characters, ShortestQuiet), fullRead};
}

// A hung-up terminal refuses to count its queue, and a read of it finds
// nothing; any other queue that cannot be counted is taken as a full read
// while the descriptor is readable.
TReadGate::TInput TReadGate::InputOf(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) < 0)
        p.revents = 0;
    const bool hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) == 0)
        return {static_cast<std::size_t>(std::max(queued, 0)), hungUp};
    return {!hungUp && (p.revents & POLLIN) != 0 ? SIZE_MAX : 0, hungUp};
}

TReadGate::TReadGate(std::chrono::milliseconds period, TQuietRule rule)
    : FPeriod(std::max(period, ShortestPeriod)), FRule(rule)
{
}

void TReadGate::SetRule(TQuietRule rule)
{
    FRule = rule;
}

TReadGate::TStep TReadGate::OnReadable(TTime now, TInput input)
{
    if (input.Queued == 0)
        return Idle(input);
    if (input.Queued >= FRule.FullRead)
        return {TStep::Deliver};
    return WaitFor(now, FRule.Quiet, input);
}

TReadGate::TStep TReadGate::OnWaitOver(TTime now, TInput input)
{
    if (input.Queued == 0)
        return Idle(input);
    if (input.Queued >= FRule.FullRead || input.Queued <= Seen)
        return {TStep::Deliver};
    return WaitFor(now, FRule.Quiet, input);
}

TReadGate::TStep TReadGate::AfterDelivery(TTime now, TInput input)
{
    if (input.Queued == 0)
        return Idle(input);
    // Still a full read: the next at the period. Less: the rest of a piece,
    // or the start of the next, waited for as from a new readable.
    return WaitFor(now, input.Queued >= FRule.FullRead ? TSpan(FPeriod) : TSpan(FRule.Quiet),
                   input);
}

TReadGate::TStep TReadGate::Idle(TInput input)
{
    return {input.HungUp ? TStep::Rest : TStep::Watch};
}

TReadGate::TStep TReadGate::WaitFor(TTime now, TSpan span, TInput input)
{
    Seen = input.Queued;
    return {TStep::Wait, now + span};
}
