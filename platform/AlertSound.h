#pragma once

#include <memory>

struct ca_context;

// The desktop's alert sound: the sound theme's event "bell-window-system",
// which the freedesktop theme answers with its bell, played by libcanberra
// through the user's sound server (PulseAudio, or PipeWire's PulseAudio
// service) as an event sound, so that the desktop's alert volume applies.
// The server is reached at the first sound; a connection that fails is
// dropped and tried again at the next.
class TAlertSound
{
public:
    // Starts the sound and returns true when a sound server took it; a sound
    // of this object's still playing is stopped first, so that two never
    // overlap. False when no server or no sound theme answers.
    bool Play();

private:
    bool Connect();

    struct TContextDeleter
    {
        void operator()(ca_context* context) const;
    };
    std::unique_ptr<ca_context, TContextDeleter> Context;
};
