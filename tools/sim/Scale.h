#pragma once

#include "tools/sim/Options.h"

#include <cstdint>
#include <optional>
#include <string>

// The scale: a flow that swings slowly around 400 t/h and a total that
// grows with it, or the fixed values given.
class TScale
{
public:
    // The terminal sends the flow in t/h divided by this.
    static constexpr double FlowFactor = 1125.0;

    TScale(const TOptions& options, TDuration start);

    // The 8-byte reply at the time now: two big-endian singles, the total in
    // tonnes and the flow field.
    std::string Reply(TDuration now);

private:
    double TonnesPerHour(TDuration now) const;

    std::optional<std::uint32_t> FixedTotal;
    std::optional<std::uint32_t> FixedFlow;
    TDuration Start;
    TDuration Last;
    double Total = 0.0;
};
