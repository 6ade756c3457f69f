/*
 * Admits a beep unless an admitted one came within HoldTime before.
 */
#include "platform/BeepGate.h"

bool TBeepGate::Admit(std::chrono::steady_clock::time_point now)
{
    if (LastSound && now - *LastSound < HoldTime)
        return false;
    LastSound = now;
    return true;
}
