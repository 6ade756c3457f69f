#pragma once

#include "platform/SoundServerWatch.h"

#include <chrono>
#include <memory>
#include <thread>

// The desktop's alert sound: the sound theme's event "bell-window-system",
// which the freedesktop theme answers with its bell, played by libcanberra
// through the user's sound server (PulseAudio, or PipeWire's PulseAudio
// service) as an event sound, so that the desktop's alert volume applies.
// Where no server or no sound theme answers, the display's bell rings instead.
//
// Reaching the server and playing wait for its replies, for as long as its
// protocol's timeout when it hangs; a worker thread of this object's does
// both, so that the caller's thread never waits for the server. The worker
// is started at the first sound; its connection to the server is made there
// and kept, also where the sound theme has no bell. When it fails, it is
// dropped and made again at the next sound; when it cannot be made, the bell
// rings instead until TSoundServerWatch (with the given retry time) finds
// that the server may be there.
class TAlertSound
{
public:
    explicit TAlertSound(
        std::chrono::steady_clock::duration retryTime = TSoundServerWatch::RetryTime)
        : RetryTime(retryTime)
    {
    }
    TAlertSound(const TAlertSound&) = delete;
    TAlertSound& operator=(const TAlertSound&) = delete;
    // Stops an idle worker and waits for it; one still waiting for a server
    // that does not answer is left to end on its own, so that exit goes on.
    ~TAlertSound();

    // Asks for the sound and returns at once; called on the application's
    // thread. The sound starts shortly after, a sound of this object's still
    // playing being stopped first, so that two never overlap. A call while
    // the last sound is still being handed to the server adds nothing to it.
    // Where that fails, the display's bell rings, on the application's thread.
    void Play();

private:
    struct TPlayer;

    void Start();

    std::chrono::steady_clock::duration RetryTime;
    std::shared_ptr<TPlayer> Player;
    std::thread Worker;
};
