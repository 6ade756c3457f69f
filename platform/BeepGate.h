#pragma once

#include <chrono>
#include <optional>

// Which beeps of a burst sound: a beep sounds when none has sounded in the
// last HoldTime. The calls of a burst follow each other within microseconds,
// so a burst gives one sound; bursts a tick (a second) apart give one each.
class TBeepGate
{
public:
    static constexpr std::chrono::milliseconds HoldTime{500};

    // Whether a beep asked for at now sounds; one that does starts the hold.
    bool Admit(std::chrono::steady_clock::time_point now);

private:
    std::optional<std::chrono::steady_clock::time_point> LastSound;
};
