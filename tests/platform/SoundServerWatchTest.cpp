/*
 * Tests when TSoundServerWatch finds another connection try worthwhile, and which socket paths it
 * takes from the environment. A watch is built on a list of socket paths and, optionally, a retry
 * time. WorthTrying(time) is asked before a try, Failed(time) records a failed try and Reached() a
 * successful one. After a failure it answers yes again only once a watched socket file appears,
 * goes or is made anew, or once the retry time has passed: a minute unless given. Sockets() reads
 * PULSE_SERVER, PULSE_RUNTIME_PATH and XDG_RUNTIME_DIR, which each case sets through
 * TEnvironmentVariable.
 */
#include "platform/SoundServerWatch.h"

#include "support/EnvironmentVariable.h"

#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A folder where the server's socket may appear; a plain file stands for
// it, as only the file is looked at.
class TSocketPlace
{
public:
    // The watched path is a file named native inside the temporary folder, which exists from
    // construction and is removed with the object.
    std::string Path() const { return Folder.filePath("native").toStdString(); }
    // Writes one byte so that the file exists; after MoveAside the new file has the same path but
    // another inode.
    void Make() const { std::ofstream(Path()).put('s'); }
    void Remove() const { unlink(Path().c_str()); }
    // Moved aside, so that the file made next has another inode.
    void MoveAside() const { rename(Path().c_str(), (Path() + ".old").c_str()); }

private:
    // The folder and all it holds go when the place is destroyed, so every case starts with no
    // socket.
    QTemporaryDir Folder;
};

// What happens between a failed try at Failed and the next look, at Failed
// plus After, and whether that look allows a try.
struct TWatchCase
{
    const char* Name;
    // Whether the socket file exists before the watch is built and first asked.
    bool SocketBefore;
    // Runs after Failed and may leave the socket as it is, make it, remove it or replace it.
    std::function<void(const TSocketPlace&)> Meanwhile;
    // How long after the failed try the second look comes; 59 s against 60 s pins the default
    // retry time to exactly a minute.
    Clock::duration After;
    bool Tries;
};

void PrintTo(const TWatchCase& c, std::ostream* out)
{
    *out << c.Name;
}

// A fixed point an hour past the steady clock's zero, so that times a few seconds or 30 s before
// it still lie after that zero; only differences between these times matter.
const Clock::time_point Failed = Clock::time_point{} + 1h;

class SoundServerWatch : public testing::TestWithParam<TWatchCase>
{
};

TEST_P(SoundServerWatch, TriesAgainOnlyOnceTheSocketChangedOrTheRetryTimePassed)
{
    const TWatchCase& c = GetParam();
    const TSocketPlace place;
    if (c.SocketBefore)
        place.Make();
    TSoundServerWatch watch({place.Path()});
    // The first look, before any failure, allows a try whether or not the socket exists.
    ASSERT_TRUE(watch.WorthTrying(Failed - 1s));
    watch.Failed(Failed);
    c.Meanwhile(place);
    // For SocketMadeAnew the path exists both before and after, so the watch must see more than
    // whether the path exists to answer yes.
    EXPECT_EQ(watch.WorthTrying(Failed + c.After), c.Tries);
}

const auto Nothing = [](const TSocketPlace&) {};
const auto Appears = [](const TSocketPlace& place) { place.Make(); };
const auto Goes = [](const TSocketPlace& place) { place.Remove(); };
const auto MadeAnew = [](const TSocketPlace& place) {
    place.MoveAside();
    place.Make();
};

// With no change, 59 s after the failure gives no try and 60 s gives one; any change to the socket
// gives one a second later.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoundServerWatch,
    testing::Values(TWatchCase{"NoSocketStillNone", false, Nothing, 59s, false},
                    TWatchCase{"StaleSocketUnchanged", true, Nothing, 59s, false},
                    TWatchCase{"NoSocketAMinuteLater", false, Nothing, 60s, true},
                    TWatchCase{"StaleSocketAMinuteLater", true, Nothing, 60s, true},
                    TWatchCase{"SocketAppears", false, Appears, 1s, true},
                    TWatchCase{"SocketGoes", true, Goes, 1s, true},
                    TWatchCase{"SocketMadeAnew", true, MadeAnew, 1s, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A watch that never failed says yes at every look; after Failed it says no until something
// changes.
TEST(SoundServerWatchTries, EveryTimeUntilATryFailsAndAgainOnceOneSucceeded)
{
    const TSocketPlace place;
    TSoundServerWatch watch({place.Path()});
    EXPECT_TRUE(watch.WorthTrying(Failed - 2s));
    EXPECT_TRUE(watch.WorthTrying(Failed - 1s));
    watch.Failed(Failed);
    EXPECT_FALSE(watch.WorthTrying(Failed + 1s));
    place.Make();
    ASSERT_TRUE(watch.WorthTrying(Failed + 2s));
    // Reached forgets the failure, so the next look allows a try although nothing changed since
    // the socket appeared.
    watch.Reached();
    EXPECT_TRUE(watch.WorthTrying(Failed + 3s));
}

TEST(SoundServerWatchTries, AgainWhenTheSocketCameWhileATryWaited)
{
    const TSocketPlace place;
    TSoundServerWatch watch({place.Path()});
    ASSERT_TRUE(watch.WorthTrying(Failed - 30s));
    place.Make();
    // The socket appears after the look that allowed the try but before the failure is recorded;
    // the next look must still count it as a change rather than take the state at Failed as the
    // baseline.
    watch.Failed(Failed);
    EXPECT_TRUE(watch.WorthTrying(Failed + 1s));
}

TEST(SoundServerWatchTries, AfterTheRetryTimeGiven)
{
    // An empty socket list leaves only the clock, and 5 s replaces the minute: 4 s after the
    // failure gives no, 5 s gives yes, so reaching the retry time exactly is enough.
    TSoundServerWatch watch({}, 5s);
    ASSERT_TRUE(watch.WorthTrying(Failed));
    watch.Failed(Failed);
    EXPECT_FALSE(watch.WorthTrying(Failed + 4s));
    EXPECT_TRUE(watch.WorthTrying(Failed + 5s));
}

// The environment as the sound server's client library reads it, and the
// sockets watched.
struct TSocketsCase
{
    const char* Name;
    // A null pointer leaves the variable unset, as NoRuntimeFolder shows by yielding only the
    // system-wide socket.
    const char* PulseServer;
    const char* PulseRuntimePath;
    const char* XdgRuntimeDir;
    std::vector<std::string> Sockets;
};

void PrintTo(const TSocketsCase& c, std::ostream* out)
{
    *out << c.Name;
}

class SoundServerSockets : public testing::TestWithParam<TSocketsCase>
{
};

TEST_P(SoundServerSockets, AreWhereTheClientLibraryLooks)
{
    const TSocketsCase& c = GetParam();
    const TEnvironmentVariable server("PULSE_SERVER", c.PulseServer);
    const TEnvironmentVariable runtime("PULSE_RUNTIME_PATH", c.PulseRuntimePath);
    const TEnvironmentVariable user("XDG_RUNTIME_DIR", c.XdgRuntimeDir);
    // Order counts: the per-user socket comes before /var/run/pulse/native.
    EXPECT_EQ(TSoundServerWatch::Sockets(), c.Sockets);
}

// PULSE_RUNTIME_PATH takes the place of XDG_RUNTIME_DIR/pulse, and a set PULSE_SERVER replaces
// both defaults. Its entries are split at spaces; a unix: prefix or a leading braced part is
// dropped, so "{0123abcd}unix:/tmp/a" gives /tmp/a, while tcp: entries and bare host names give
// nothing, and a server reached only over tcp leaves no socket to watch.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoundServerSockets,
    testing::Values(
        TSocketsCase{"UsersRuntimeFolder",
                     nullptr,
                     nullptr,
                     "/run/user/1000",
                     {"/run/user/1000/pulse/native", "/var/run/pulse/native"}},
        TSocketsCase{"PulsesRuntimePath",
                     nullptr,
                     "/tmp/p",
                     "/run/user/1000",
                     {"/tmp/p/native", "/var/run/pulse/native"}},
        TSocketsCase{"NoRuntimeFolder", nullptr, nullptr, nullptr, {"/var/run/pulse/native"}},
        TSocketsCase{
            "ServerNamed", "unix:/tmp/s/native", nullptr, "/run/user/1000", {"/tmp/s/native"}},
        TSocketsCase{"ServersListed",
                     "{0123abcd}unix:/tmp/a tcp:plant:4713 /tmp/b {x}/tmp/c localhost",
                     nullptr,
                     nullptr,
                     {"/tmp/a", "/tmp/b", "/tmp/c"}},
        TSocketsCase{"ServerOverTcpOnly", "tcp:plant:4713", nullptr, "/run/user/1000", {}}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
