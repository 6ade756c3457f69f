#include "serial/ReadGate.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The shortest quiet time: longer than the 16 ms for which a USB adapter may
// hold received bytes before it hands them over, so that its pieces of one
// reply are read together.
constexpr std::chrono::milliseconds ShortestQuiet{20};
// How many character times the line must stay quiet, as a UART's FIFO waits
// before it hands its bytes over.
constexpr std::uint32_t QuietCharacters = 4;

} // namespace

// The character in half bits, so that one and a half stop bits count whole.
TQuietRule TReadGate::RuleFor(const TCommState& line, std::size_t fullRead)
{
    constexpr std::array<std::uint32_t, 3> stopHalfBits{2, 3, 4}; // by stop-bit code
    const std::uint32_t halfBits = 2 * (1 + line.ByteSize + (line.Parity != TCommState::NoParity)) +
                                   stopHalfBits.at(line.StopBits);
    const std::chrono::milliseconds characters{
        (QuietCharacters * halfBits * 1000 + 2 * line.BaudRate - 1) / (2 * line.BaudRate)};
    return {std::max(characters, ShortestQuiet), fullRead};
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
