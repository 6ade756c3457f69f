/*
 * Plays the alert sound for each beep the gate lets through.
 */
#include "platform/Beep.h"

void TBeep::MessageBeep() const
{
    if (Gate.Admit(std::chrono::steady_clock::now()))
        Sound.Play();
}
