#pragma once

// The platform's default beep. Tests derive from it to count beeps.
class TBeep
{
public:
    virtual ~TBeep() = default;
    virtual void MessageBeep() const;
};
