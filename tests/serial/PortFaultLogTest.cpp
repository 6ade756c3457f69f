// Why a port could not be opened: the reason that real files and devices
// give through the real serial calls, and when it is told.
#include "serial/PortFaultLog.h"

#include "platform/SerialApi.h"
#include "support/EnvironmentVariable.h"
#include "support/PtyPair.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A folder of the test's own that every user may enter, removed at the end.
class TFolder
{
public:
    TFolder()
    {
        char name[] = "/tmp/flowscale-portfault-XXXXXX";
        Root = mkdtemp(name);
        fs::permissions(Root, fs::perms(0755));
    }
    ~TFolder() { fs::remove_all(Root); }
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    std::string Path(const std::string& name) const { return (Root / name).string(); }
    // A plain file of the given mode.
    std::string File(const std::string& name, fs::perms mode) const
    {
        std::ofstream(Path(name)) << "no port\n";
        fs::permissions(Path(name), mode);
        return Path(name);
    }

private:
    fs::path Root;
};

// The error of opening the port at path as the monitor opens it, in this
// process or, as root, in one of the user nobody without any group.
int ErrorOpening(const std::string& path, bool asNobody = false)
{
    const TEnvironmentVariable com1("FLOWSCALE_COM1", path);
    if (!asNobody)
        return TSerialApi().Open("COM1").Error();
    const passwd* nobody = getpwnam("nobody");
    int ends[2];
    if (nobody == nullptr || pipe(ends) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        const bool dropped = setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
                             setuid(nobody->pw_uid) == 0;
        const int error = dropped ? TSerialApi().Open("COM1").Error() : -1;
        _exit(write(ends[1], &error, sizeof error) == sizeof error ? 0 : 1);
    }
    close(ends[1]);
    int error = -1;
    if (read(ends[0], &error, sizeof error) != sizeof error)
        error = -1;
    close(ends[0]);
    waitpid(child, nullptr, 0);
    return error;
}

// The words for the port at path.
std::string ReasonOpening(const std::string& path, bool asNobody = false)
{
    return TPortFaultLog::Reason(path, ErrorOpening(path, asNobody));
}

bool Root()
{
    return geteuid() == 0;
}

TEST(PortFaultReason, AMissingPathIsNoSuchDevice)
{
    const TFolder folder;
    EXPECT_EQ(ReasonOpening(folder.Path("ttyUSB0-typo")), "no such device");
}

TEST(PortFaultReason, ADirectoryIsNoSerialPort)
{
    const TFolder folder;
    EXPECT_EQ(ReasonOpening(folder.Path("")), "is a directory, not a serial port");
}

TEST(PortFaultReason, DevNullIsNoTerminal)
{
    EXPECT_EQ(ReasonOpening("/dev/null"), "not a terminal");
}

TEST(PortFaultReason, APlainFileIsNoTerminal)
{
    const TFolder folder;
    EXPECT_EQ(ReasonOpening(folder.File("log", fs::perms(0666))), "not a terminal");
}

// A file that nobody may open; root passes every permission, so for root the
// user nobody tries.
TEST(PortFaultReason, AFileWithoutPermissionIsDenied)
{
    const TFolder folder;
    const std::string path = folder.File("locked", fs::perms::none);
    EXPECT_EQ(ReasonOpening(path, Root()), "permission denied");
}

// A device that its group may read and write, as Debian's serial ports for
// the group dialout, opened by a user outside that group.
TEST(PortFaultReason, ADeviceOfAGroupNamesTheGroup)
{
    if (!Root())
        GTEST_SKIP() << "needs root, to give a file to the group dialout and open it as nobody";
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    const TFolder folder;
    const std::string path = folder.File("ttyS0", fs::perms(0660));
    ASSERT_EQ(chown(path.c_str(), 0, dialout->gr_gid), 0);
    EXPECT_EQ(ReasonOpening(path, true), "permission denied; the user needs the group dialout");
}

// Held by another process, as a terminal program or a second monitor holds it.
TEST(PortFaultReason, APortHeldElsewhereIsBusy)
{
    const TPtyPair line;
    const std::string path = line.SlavePath();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // As a terminal program takes it: exclusive mode, and a lock, which
        // keeps out root too.
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        const char taken = fd >= 0 && ioctl(fd, TIOCEXCL) == 0 && flock(fd, LOCK_EX) == 0;
        [[maybe_unused]] const ssize_t told = write(ends[1], &taken, 1);
        pause(); // until the test kills it
        _exit(0);
    }
    close(ends[1]);
    char taken = 0;
    ASSERT_EQ(read(ends[0], &taken, 1), 1);
    close(ends[0]);
    ASSERT_TRUE(taken);
    EXPECT_EQ(ReasonOpening(path), "busy: held by another program");
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

// What the log writes after each step, in a file of its own.
class PortFaultLog : public ::testing::Test
{
protected:
    std::FILE* Out = std::tmpfile();
    TPortFaultLog Log{Out};

    ~PortFaultLog() override { std::fclose(Out); }

    std::string Told()
    {
        std::string told;
        std::rewind(Out);
        for (int c; (c = std::fgetc(Out)) != EOF;)
            told += static_cast<char>(c);
        std::fseek(Out, 0, SEEK_END);
        return told;
    }
};

TEST_F(PortFaultLog, OnceForEachReasonAndPort)
{
    for (int poll = 0; poll < 5; ++poll)
        Log.Refused(0, "/dev/ttyUSB0", ENOENT);
    Log.Refused(1, "/dev/ttyS1", ENOENT);
    Log.Refused(1, "/dev/ttyS1", ENOENT);
    EXPECT_EQ(Told(), "flowscale: COM1 (/dev/ttyUSB0): no such device\n"
                      "flowscale: COM2 (/dev/ttyS1): no such device\n");
}

TEST_F(PortFaultLog, AgainWhenTheReasonChanges)
{
    Log.Refused(3, "/dev/ttyS3", EBUSY);
    Log.Refused(3, "/dev/ttyS3", ENOENT);
    Log.Refused(3, "/dev/ttyS3", ENOENT);
    Log.Refused(3, "/dev/ttyS3", EBUSY);
    EXPECT_EQ(Told(), "flowscale: COM4 (/dev/ttyS3): busy: held by another program\n"
                      "flowscale: COM4 (/dev/ttyS3): no such device\n"
                      "flowscale: COM4 (/dev/ttyS3): busy: held by another program\n");
}

TEST_F(PortFaultLog, AgainAfterThePortWasOpen)
{
    Log.Refused(0, "/dev/ttyS0", EBUSY);
    Log.Opened(0);
    Log.Refused(0, "/dev/ttyS0", EBUSY);
    EXPECT_EQ(Told(), "flowscale: COM1 (/dev/ttyS0): busy: held by another program\n"
                      "flowscale: COM1 (/dev/ttyS0): busy: held by another program\n");
}

TEST_F(PortFaultLog, OtherErrorsInTheSystemsWords)
{
    Log.Refused(0, "/dev/ttyS0", EIO);
    Log.Refused(1, "/dev/ttyS1", 0); // no cause known: nothing to say
    EXPECT_EQ(Told(), "flowscale: COM1 (/dev/ttyS0): input/output error\n");
}

} // namespace
