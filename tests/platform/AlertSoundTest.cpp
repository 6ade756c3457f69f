#include "platform/AlertSound.h"

#include "support/EnvironmentVariable.h"
#include "support/EventLoop.h"

#include <QTemporaryDir>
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
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return Fd; }

private:
    int Fd;
};

// A sound server that takes connections and never answers them, as one that
// is stopped or wedged does.
class THangingServer
{
public:
    THangingServer()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        Path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(Listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(Listener.Get(), 8), 0);
    }
    std::string Address() const { return "unix:" + Path; }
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
    QTemporaryDir Folder;
    std::string Path = Folder.filePath("native").toStdString();
    TDescriptor Listener{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::vector<TDescriptor> Clients;
};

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
