#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// When to try the sound server again after it could not be reached. A try
// loads the sound library's backends and unloads them when it fails, which
// costs more than a second of the monitor's other work, so a server that is
// not there is not looked for at every sound: only once one of the sockets
// where it listens has appeared, gone or been made anew since the try that
// failed, or, for a server reached some other way, once RetryTime has passed.
class TSoundServerWatch
{
public:
    static constexpr std::chrono::minutes RetryTime{1};

    // The sockets where the user's server listens, as its client library
    // finds them: the unix addresses that PULSE_SERVER lists or, without
    // it, the user's own ($PULSE_RUNTIME_PATH, or else $XDG_RUNTIME_DIR/pulse,
    // then "native") and the system's. PipeWire serves the same sockets.
    static std::vector<std::string> Sockets();

    explicit TSoundServerWatch(std::vector<std::string> sockets,
                               std::chrono::steady_clock::duration retryTime = RetryTime);

    // Whether to try at now: always until a try fails, then as above. The
    // sockets are judged as they were before the try, so that a server that
    // comes while a try waits is tried again.
    bool WorthTrying(std::chrono::steady_clock::time_point now);
    // The try that WorthTrying allowed failed at now; or it succeeded.
    void Failed(std::chrono::steady_clock::time_point now);
    void Reached();

private:
    // A socket's file as it was; a file made anew differs in one of them.
    struct TFile
    {
        dev_t Device;
        ino_t Inode;
        long long ChangeSeconds;
        long ChangeNanoseconds;
        bool operator==(const TFile&) const = default;
    };
    // Each socket's file, or nothing where there was none.
    using TLook = std::vector<std::optional<TFile>>;

    TLook Look() const;

    std::vector<std::string> Paths;
    std::chrono::steady_clock::duration Retry;
    // The sockets before the last try, and when it failed, if it did.
    TLook Tried;
    std::optional<std::chrono::steady_clock::time_point> FailedAt;
};
