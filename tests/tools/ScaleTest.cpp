// The simulator's scale model, on an injected clock.

#include "tools/sim/Scale.h"

#include "support/BigEndianSingle.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Any start will do: the model counts from it.
constexpr TDuration Start = 5000s;

float TotalOf(const std::string& reply)
{
    return FromBigEndianSingle(reply.data());
}

float TonnesPerHourOf(const std::string& reply)
{
    return FromBigEndianSingle(reply.data() + 4) * static_cast<float>(TScale::FlowFactor);
}

TEST(SimScale, FlowSwingsAroundFourHundredAndTheTotalGrowsWithIt)
{
    // The flow is a sine of two minutes around 400 t/h, 100 t/h deep; the
    // total adds the flow at each reply over the time since the last.
    struct Step
    {
        TDuration at;
        float tonnesPerHour;
        float total;
    };
    const std::vector<Step> steps{
        {0s, 400.0f, 0.0f},
        {30s, 500.0f, 500.0f * 30 / 3600},                      // 4.167 t
        {60s, 400.0f, 500.0f * 30 / 3600 + 400.0f * 30 / 3600}, // 7.5 t
        {90s, 300.0f, 10.0f},
        {120s, 400.0f, 10.0f + 400.0f * 30 / 3600},
        {120s, 400.0f, 10.0f + 400.0f * 30 / 3600},           // no time, no tonnes
        {3720s, 400.0f, 10.0f + 400.0f * 30 / 3600 + 400.0f}, // an hour later
    };
    TScale scale(TOptions{}, Start);
    for (const auto& step : steps) {
        const std::string reply = scale.Reply(Start + step.at);
        ASSERT_EQ(reply.size(), 8u);
        const auto seconds = std::chrono::duration<double>(step.at).count();
        EXPECT_NEAR(TonnesPerHourOf(reply), step.tonnesPerHour, 1e-3) << seconds << " s";
        EXPECT_NEAR(TotalOf(reply), step.total, 1e-3) << seconds << " s";
    }
}

TEST(SimScale, FixedValuesGoOutAsGiven)
{
    struct Case
    {
        const char* name;
        TOptions options;
        std::string reply; // at any time
    };
    const std::string tenTonnes("\x41\x20\x00\x00", 4);
    const std::string oneField("\x3F\x80\x00\x00", 4); // 1125 t/h
    const std::string notANumber("\xFF\xFF\xFF\xFF", 4);
    const std::vector<Case> cases{
        {"both", {.Total = 0x41200000, .Flow = 0x3F800000}, tenTonnes + oneField},
        {"words that are no numbers",
         {.Total = 0xFFFFFFFF, .Flow = 0xFFFFFFFF},
         notANumber + notANumber},
    };
    for (const auto& c : cases) {
        TScale scale(c.options, Start);
        for (const TDuration at : {0s, 30s, 3600s})
            EXPECT_EQ(scale.Reply(Start + at), c.reply) << c.name;
    }
}

TEST(SimScale, EachFieldIsFixedOnItsOwn)
{
    TScale fixedTotal({.Total = 0x41200000}, Start);
    TScale fixedFlow({.Flow = 0x3F800000}, Start);
    const std::string modelFlow = fixedTotal.Reply(Start + 30s);
    EXPECT_EQ(TotalOf(modelFlow), 10.0f);
    EXPECT_NEAR(TonnesPerHourOf(modelFlow), 500.0f, 1e-3);

    const std::string modelTotal = fixedFlow.Reply(Start + 30s);
    EXPECT_NEAR(TotalOf(modelTotal), 500.0f * 30 / 3600, 1e-4);
    EXPECT_EQ(TonnesPerHourOf(modelTotal), 1125.0f);
}

} // namespace
