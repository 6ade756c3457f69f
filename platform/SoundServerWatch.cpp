/*
 * Decides when to try the sound server again by comparing each socket path's file (device, inode
 * and change time) with how it was before the last try that failed. Sockets builds the list of
 * paths from the environment. WorthTrying takes a snapshot of them through Look, while Failed and
 * Reached set or clear the failure time that WorthTrying checks.
 */
#include "platform/SoundServerWatch.h"

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <utility>

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable reads as empty, the same as one set to nothing.
    return value ? value : "";
}

// The path of one of PULSE_SERVER's addresses, "[{machine}]unix:/path" or
// "[{machine}]/path"; empty for one that is not a unix socket.
std::string SocketPath(std::string address)
{
    if (address.starts_with('{')) {
        const auto machineEnd = address.find('}');
        // A '{' with no '}' erases the whole address, leaving it empty; "{host}unix:/run/x"
        // becomes "unix:/run/x", then "/run/x".
        address.erase(0, machineEnd == std::string::npos ? address.size() : machineEnd + 1);
    }
    if (address.starts_with("unix:"))
        address.erase(0, 5);
    return address.starts_with('/') ? address : "";
}

} // namespace

std::vector<std::string> TSoundServerWatch::Sockets()
{
    std::vector<std::string> sockets;
    if (const std::string listed = Environment("PULSE_SERVER"); !listed.empty()) {
        std::istringstream addresses(listed);
        // Addresses are split on whitespace; once PULSE_SERVER is set, only its unix sockets are
        // watched, none of the defaults.
        for (std::string address; addresses >> address;)
            if (std::string path = SocketPath(address); !path.empty())
                sockets.push_back(std::move(path));
        return sockets;
    }
    if (const std::string runtime = Environment("PULSE_RUNTIME_PATH"); !runtime.empty())
        sockets.push_back(runtime + "/native");
    else if (const std::string user = Environment("XDG_RUNTIME_DIR"); !user.empty())
        sockets.push_back(user + "/pulse/native");
    sockets.emplace_back("/var/run/pulse/native");
    return sockets;
}

TSoundServerWatch::TSoundServerWatch(std::vector<std::string> sockets,
                                     std::chrono::steady_clock::duration retryTime)
    : Paths(std::move(sockets)), Retry(retryTime)
{
}

bool TSoundServerWatch::WorthTrying(std::chrono::steady_clock::time_point now)
{
    TLook sockets = Look();
    // A try is refused only when a failure is recorded, less than Retry has passed since it, and
    // every socket is unchanged; the snapshot is kept only when a try is allowed.
    if (FailedAt && now - *FailedAt < Retry && sockets == Tried)
        return false;
    Tried = std::move(sockets);
    return true;
}

void TSoundServerWatch::Failed(std::chrono::steady_clock::time_point now)
{
    FailedAt = now;
}

void TSoundServerWatch::Reached()
{
    FailedAt.reset();
}

TSoundServerWatch::TLook TSoundServerWatch::Look() const
{
    TLook look;
    for (const std::string& path : Paths) {
        struct stat file
        {
        };
        if (stat(path.c_str(), &file) == 0)
            look.emplace_back(
                TFile{file.st_dev, file.st_ino, file.st_ctim.tv_sec, file.st_ctim.tv_nsec});
        else
            look.emplace_back();
    }
    return look;
}
