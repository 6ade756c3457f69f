/*
 * Opens a pseudo-terminal pair with a raw slave and a non-blocking master, then lets tests write
 * and read the master side. The slave descriptor stays open here only so its settings last and its
 * queue can be counted. Both descriptors are close-on-exec, so a spawned child inherits neither.
 */
#include "support/PtyPair.h"

#include "support/LineEnd.h"

#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

TPtyPair::TPtyPair()
{
    char name[PATH_MAX] = {};
    if (openpty(&MasterFd, &SlaveFd, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    SlaveName = name;
    // The master side plays a device that speaks bytes, not a terminal.
    termios raw{};
    tcgetattr(SlaveFd, &raw);
    cfmakeraw(&raw);
    tcsetattr(SlaveFd, TCSANOW, &raw);
    fcntl(MasterFd, F_SETFL, fcntl(MasterFd, F_GETFL) | O_NONBLOCK);
    fcntl(MasterFd, F_SETFD, FD_CLOEXEC);
    fcntl(SlaveFd, F_SETFD, FD_CLOEXEC);
}

TPtyPair::~TPtyPair()
{
    if (SlaveFd >= 0)
        close(SlaveFd);
    // HangUp sets MasterFd to -1, so the destructor closes the master only once, even after an
    // earlier HangUp.
    HangUp();
}

void TPtyPair::Send(const std::string& bytes)
{
    WriteAll(MasterFd, bytes);
    tcdrain(MasterFd);
}

std::string TPtyPair::Receive(std::chrono::milliseconds wait)
{
    std::string got;
    pollfd p{MasterFd, POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(wait.count())) > 0 && (p.revents & POLLIN)) {
        char buf[256];
        ssize_t n = read(MasterFd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
        // After the first bytes, only a 20 ms pause ends the gathering, so a reply sent in quick
        // pieces comes back as one string.
        wait = std::chrono::milliseconds(20); // gather the rest of a burst
    }
    return got;
}

std::string TPtyPair::Receive(std::size_t count, std::chrono::milliseconds wait)
{
    return ReadUpTo(MasterFd, count, wait);
}

std::size_t TPtyPair::Queued() const
{
    int queued = 0;
    // FIONREAD on the slave counts the bytes the master wrote that no reader of the slave has
    // taken; if the ioctl fails, queued stays 0.
    ioctl(SlaveFd, FIONREAD, &queued);
    return static_cast<std::size_t>(queued);
}

std::size_t TPtyPair::AwaitQueued(std::size_t count) const
{
    for (int i = 0; i < 1000 && Queued() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Queued();
}

void TPtyPair::HangUp()
{
    if (MasterFd >= 0)
        close(MasterFd);
    MasterFd = -1;
}
