#include "platform/AlertSound.h"

#include "support/EnvironmentVariable.h"
#include "support/EventLoop.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The display's bells that the application is asked to ring, counted as the
// calls queued to it.
class TBellRequests : public QObject
{
public:
    TBellRequests() { qApp->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (target == qApp && event->type() == QEvent::MetaCall)
            ++Count;
        return false;
    }
};

class TDescriptor
{
public:
    explicit TDescriptor(int fd) : Fd(fd) {}
    ~TDescriptor()
    {
        if (Fd >= 0)
            close(Fd);
    }
    TDescriptor(TDescriptor&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    TDescriptor& operator=(TDescriptor&& other) noexcept
    {
        std::swap(Fd, other.Fd);
        return *this;
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return Fd; }

private:
    int Fd;
};

// A sound server that takes connections and never answers them, as one that
// is stopped or wedged does; hung up at once, one that fails.
class THangingServer
{
public:
    THangingServer() { Listen(); }
    std::string Address() const { return "unix:" + Path; }
    // Its socket made anew, as a server started again makes it.
    void Restart()
    {
        Listener = TDescriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        unlink(Path.c_str());
        Listen();
    }
    // Whether a client waits to be taken.
    bool Called() const
    {
        pollfd waiting{Listener.Get(), POLLIN, 0};
        return poll(&waiting, 1, 0) == 1;
    }
    // Takes the next client, waiting up to ten seconds, and keeps it waiting.
    bool Take()
    {
        pollfd waiting{Listener.Get(), POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1)
            return false;
        Clients.emplace_back(accept4(Listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        return Clients.back().Get() >= 0;
    }
    // Ends the clients' connections, as a server that dies does.
    void HangUp() { Clients.clear(); }

private:
    void Listen()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        Path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(Listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(Listener.Get(), 8), 0);
    }

    QTemporaryDir Folder;
    std::string Path = Folder.filePath("native").toStdString();
    TDescriptor Listener{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::vector<TDescriptor> Clients;
};

// A sound that tries the server rings the bell once the server has failed it.
void FailedBy(THangingServer& server, TBellRequests& bells, int count)
{
    ASSERT_TRUE(server.Take());
    server.HangUp();
    RunUntil([&] { return bells.Count == count; });
    ASSERT_EQ(bells.Count, count);
}

// A sound that does not try it rings the bell at once: one that tried would
// wait for the server, which answers nobody until taken.
void RingsWithoutTrying(const THangingServer& server, TBellRequests& bells, int count)
{
    RunUntil([&] { return bells.Count == count; });
    ASSERT_EQ(bells.Count, count);
    EXPECT_FALSE(server.Called());
}

} // namespace

// The test programs' sound server does not exist.
TEST(AlertSound, WhereNoServerAnswersEachSoundRingsTheBellOnTheApplicationsThread)
{
    TBellRequests bells;
    TAlertSound sound;
    for (int sounds = 1; sounds <= 2; ++sounds) {
        sound.Play();
        RunUntil([&] { return bells.Count == sounds; });
        EXPECT_EQ(bells.Count, sounds);
    }
}

TEST(AlertSound, AServerThatFailedIsTriedAgainOnlyOnceItsSocketIsMadeAnew)
{
    THangingServer server;
    const TEnvironmentVariable pulseServer("PULSE_SERVER", server.Address());
    TBellRequests bells;
    TAlertSound sound;
    sound.Play();
    FailedBy(server, bells, 1);
    for (int sounds = 2; sounds <= 3; ++sounds) {
        sound.Play();
        RingsWithoutTrying(server, bells, sounds);
    }
    server.Restart();
    sound.Play();
    FailedBy(server, bells, 4);
    sound.Play();
    RingsWithoutTrying(server, bells, 5);
}

TEST(AlertSound, AServerThatFailedIsTriedAgainOnceTheRetryTimeHasPassed)
{
    THangingServer server;
    const TEnvironmentVariable pulseServer("PULSE_SERVER", server.Address());
    TBellRequests bells;
    TAlertSound sound(std::chrono::milliseconds(0));
    for (int sounds = 1; sounds <= 3; ++sounds) {
        sound.Play();
        FailedBy(server, bells, sounds);
    }
}

TEST(AlertSound, AServerThatHangsHoldsUpNeitherTheCallerNorTheEnd)
{
    THangingServer server;
    const TEnvironmentVariable pulseServer("PULSE_SERVER", server.Address());
    TBellRequests bells;
    {
        TAlertSound sound;
        sound.Play();
        ASSERT_TRUE(server.Take());
        // Folded into the sound that waits for the server.
        sound.Play();
        sound.Play();
    }
    // The worker left behind fails when the server goes, and rings once.
    server.HangUp();
    RunUntil([&] { return bells.Count == 1; });
    EXPECT_EQ(bells.Count, 1);
}
