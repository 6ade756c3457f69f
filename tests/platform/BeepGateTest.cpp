#include "platform/BeepGate.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Beeps asked for at the given times after a start; which of them sound.
struct TGateCase
{
    const char* Name;
    Clock::time_point Start;
    std::vector<Clock::duration> Calls;
    std::vector<bool> Sounds;
};

void PrintTo(const TGateCase& c, std::ostream* out)
{
    *out << c.Name;
}

// The monitor's burst: 50 calls a microsecond apart.
std::vector<Clock::duration> Burst(Clock::duration at)
{
    std::vector<Clock::duration> calls;
    for (int i = 0; i < 50; ++i)
        calls.push_back(at + std::chrono::microseconds(i));
    return calls;
}

std::vector<bool> FirstOfBurst()
{
    std::vector<bool> sounds(50, false);
    sounds.front() = true;
    return sounds;
}

template <typename T> std::vector<T> Joined(std::vector<T> first, const std::vector<T>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class BeepGate : public ::testing::TestWithParam<TGateCase>
{
};

TEST_P(BeepGate, SoundsTheFirstBeepOfEachBurst)
{
    TBeepGate gate;
    std::vector<bool> sounds;
    for (const Clock::duration call : GetParam().Calls)
        sounds.push_back(gate.Admit(GetParam().Start + call));
    EXPECT_EQ(sounds, GetParam().Sounds);
}

const Clock::time_point Running = Clock::time_point{} + 86400s;

const TGateCase GateCases[] = {
    {"ABurstSoundsOnce", Running, Burst(0s), FirstOfBurst()},
    // A steady clock may read zero at its first call.
    {"TheFirstBeepSoundsAtClockZero", Clock::time_point{}, Burst(0s), FirstOfBurst()},
    // Alarms at every tick, as when the port cannot be written; a tick may
    // come a few tens of milliseconds early or late.
    {"BurstsOnConsecutiveTicksSoundOnceEach", Running, Joined(Burst(0s), Burst(950ms)),
     Joined(FirstOfBurst(), FirstOfBurst())},
    {"TheHoldEndsAfterHalfASecond", Running, {0ms, 499ms, 500ms}, {true, false, true}},
    // Beeps that never stop coming sound twice a second, not never.
    {"TheHoldRunsFromTheLastSoundNotTheLastCall",
     Running,
     {0ms, 300ms, 600ms, 900ms, 1200ms},
     {true, false, true, false, true}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BeepGate, ::testing::ValuesIn(GateCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
