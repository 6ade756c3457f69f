/*
 * Tests TTimer, a component that drives a child QTimer of the precise type. It starts enabled with
 * a 1000 ms interval but counts only once its OnTimer signal has a receiver, and only while it is
 * enabled with a non-zero interval. Each tick emits OnTimer with the component itself as the
 * sender.
 */
#include "platform/Timer.h"

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class Timer : public ::testing::Test
{
protected:
    // Reaches the inner QTimer with findChild and dereferences it, so the component must always
    // own one.
    bool Counting() const { return Component.findChild<QTimer*>()->isActive(); }
    void Bind()
    {
        QObject::connect(&Component, &TTimer::OnTimer,
                         [this](QObject* sender) { Ticks.push_back(sender); });
    }

    TTimer Component;
    std::vector<QObject*> Ticks;
};

TEST_F(Timer, StartsWithItsDefaultsAndWaitsForItsEventToBeBound)
{
    EXPECT_TRUE(Component.Enabled());
    EXPECT_EQ(Component.Interval(), 1000);
    EXPECT_FALSE(Counting());
    Bind();
    EXPECT_TRUE(Counting());
}

TEST_F(Timer, CountsOnlyWhileEnabledWithAPeriod)
{
    Bind();
    Component.SetEnabled(false);
    EXPECT_FALSE(Counting());
    Component.SetEnabled(true);
    EXPECT_TRUE(Counting());
    // An interval of 0 stops the timer rather than firing without pause.
    Component.SetInterval(0);
    EXPECT_FALSE(Counting());
    Component.SetInterval(250);
    EXPECT_TRUE(Counting());
    EXPECT_EQ(Component.findChild<QTimer*>()->interval(), 250);
}

TEST_F(Timer, UsesThePreciseTimerType)
{
    EXPECT_EQ(Component.findChild<QTimer*>()->timerType(), Qt::PreciseTimer);
}

TEST_F(Timer, RaisesOnTimerWithItselfAsSender)
{
    Component.SetInterval(5);
    Bind();
    QSignalSpy spy(&Component, &TTimer::OnTimer);
    // Waits up to 5 s for a first tick of the 5 ms timer; Bind's receiver must have recorded the
    // component as sender.
    ASSERT_TRUE(spy.wait(5000));
    ASSERT_FALSE(Ticks.empty());
    EXPECT_EQ(Ticks.front(), &Component);
}

} // namespace
