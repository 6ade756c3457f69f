#include "platform/QuitOnSignal.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class QuitOnSignal : public ::testing::TestWithParam<int>
{
};

TEST_P(QuitOnSignal, EndsTheEventLoopWithExitCodeZero)
{
    TQuitOnSignal quit;
    quit.Listen();
    QTimer::singleShot(0, [] { std::raise(GetParam()); });
    EXPECT_EQ(RunApplication(std::chrono::milliseconds(2000)), 0);
}

// As when the signal comes while the application object is made.
TEST_P(QuitOnSignal, ASignalBeforeListeningEndsTheEventLoopOnceListening)
{
    TQuitOnSignal quit;
    std::raise(GetParam());
    quit.Listen();
    EXPECT_EQ(RunApplication(std::chrono::milliseconds(2000)), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitOnSignal, ::testing::Values(SIGHUP, SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(QuitOnSignalLifetime, RestoresTheDefaultHandlersWhenGone)
{
    {
        const TQuitOnSignal quit;
    }
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) {
        struct sigaction current
        {
        };
        sigaction(signal, nullptr, &current);
        EXPECT_EQ(current.sa_handler, SIG_DFL) << signal;
    }
}

// A quit signal arms an alarm that would end the process should the loop
// not end; once the loop has ended and the object is gone, the alarm is off
// and SIGALRM has the handler it had before.
TEST(QuitOnSignalLifetime, TheQuitsAlarmIsOffWhenGone)
{
    struct sigaction before
    {
    };
    sigaction(SIGALRM, nullptr, &before);
    {
        TQuitOnSignal quit;
        quit.Listen();
        std::raise(SIGTERM);
        EXPECT_EQ(alarm(1), 1u) << "armed, about a second to go";
        EXPECT_EQ(RunApplication(std::chrono::milliseconds(2000)), 0);
    }
    EXPECT_EQ(alarm(0), 0u);
    struct sigaction after
    {
    };
    sigaction(SIGALRM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(QuitOnSignalLifetime, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProcess)
{
    const TQuitOnSignal quit;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
}

} // namespace
