#include "platform/QuitOnSignal.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class QuitOnSignal : public ::testing::TestWithParam<int>
{
};

TEST_P(QuitOnSignal, EndsTheEventLoopWithExitCodeZero)
{
    const TQuitOnSignal quit;
    QTimer::singleShot(0, [] { std::raise(GetParam()); });
    EXPECT_EQ(RunApplication(std::chrono::milliseconds(2000)), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitOnSignal, ::testing::Values(SIGINT, SIGTERM));

TEST(QuitOnSignalLifetime, RestoresTheDefaultHandlersWhenGone)
{
    {
        const TQuitOnSignal quit;
    }
    struct sigaction current
    {
    };
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

} // namespace
