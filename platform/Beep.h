#pragma once

#include "platform/AlertSound.h"
#include "platform/BeepGate.h"

// The platform's default beep: the desktop's alert sound, or the display's
// bell where no sound server or sound theme answers it (TAlertSound); it
// returns at once, whether the server answers or hangs. Of a burst of calls
// the first sounds (TBeepGate). Tests derive from it to count beeps.
class TBeep
{
public:
    virtual ~TBeep() = default;
    virtual void MessageBeep() const;

private:
    // A beep changes no state that its callers see.
    mutable TBeepGate Gate;
    mutable TAlertSound Sound;
};
