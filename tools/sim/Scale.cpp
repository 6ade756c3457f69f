/*
 * Builds the scale's 8-byte reply. The flow follows a sine around 400 t/h, and Reply adds to the
 * total the flow times the time since its previous call. Fixed words from the options replace
 * either value as sent.
 */
#include "tools/sim/Scale.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace {

std::string BigEndian(std::uint32_t word)
{
    return {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
            static_cast<char>(word >> 8), static_cast<char>(word)};
}

std::uint32_t Single(double value)
{
    return std::bit_cast<std::uint32_t>(static_cast<float>(value));
}

} // namespace

TScale::TScale(const TOptions& options, TDuration start)
    : FixedTotal(options.Total), FixedFlow(options.Flow), Start(start), Last(start)
{
}

std::string TScale::Reply(TDuration now)
{
    // Uses the flow at now over the whole interval since Last: for example, 400 t/h for one second
    // adds about 0.111 t.
    const double hours = std::chrono::duration<double, std::ratio<3600>>(now - Last).count();
    const double flow = TonnesPerHour(now);
    Total += flow * hours;
    Last = now;
    return BigEndian(FixedTotal.value_or(Single(Total))) +
           BigEndian(FixedFlow.value_or(Single(flow / FlowFactor)));
}

double TScale::TonnesPerHour(TDuration now) const
{
    const double seconds = std::chrono::duration<double>(now - Start).count();
    // Swings between 300 and 500 t/h with a period of 120 s, starting at 400 when now equals
    // Start.
    return 400.0 + 100.0 * std::sin(seconds * 2.0 * std::numbers::pi / 120.0);
}
