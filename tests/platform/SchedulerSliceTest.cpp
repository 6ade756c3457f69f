// The short slice on the real kernel, read back from the scheduler's own
// account of the thread (/proc/thread-self/sched): the thread that asks gets
// it with its nice value unchanged, the threads it starts afterwards have it
// too, and a thread under another policy keeps that policy and its slice.
// Each case runs on a thread of its own, so the test program's own thread
// stays as it was. A kernel that keeps no such account, or no slice for
// ordinary threads (before Linux 6.12), cannot show it.
#include "platform/SchedulerSlice.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr long long ShortestSliceNs = 100'000;

// The calling thread's slice in nanoseconds, as the scheduler shows it.
std::optional<long long> ThisThreadsSlice()
{
    std::ifstream account("/proc/thread-self/sched");
    for (std::string line; std::getline(account, line);)
        if (line.rfind("se.slice", 0) == 0)
            return std::stoll(line.substr(line.find(':') + 1));
    return std::nullopt;
}

// Runs `check` on a new thread and waits for it.
template <typename F> void OnThreadOfItsOwn(F check)
{
    std::thread(check).join();
}

bool KernelShowsSlices()
{
    bool shows = false;
    OnThreadOfItsOwn([&] { shows = ThisThreadsSlice().has_value(); });
    return shows;
}

} // namespace

TEST(SchedulerSlice, TheThreadAndThoseItStartsGetTheShortestSliceAndKeepTheirNiceValue)
{
    if (!KernelShowsSlices())
        GTEST_SKIP() << "this kernel shows no slice of a thread";
    OnThreadOfItsOwn([] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 3), 0);
        ASSERT_NE(ThisThreadsSlice(), ShortestSliceNs);
        UseShortSchedulerSlice();
        EXPECT_EQ(ThisThreadsSlice(), ShortestSliceNs);
        EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), 3);
        OnThreadOfItsOwn([] { EXPECT_EQ(ThisThreadsSlice(), ShortestSliceNs); });
    });
}

TEST(SchedulerSlice, AnotherPolicyStays)
{
    OnThreadOfItsOwn([] {
        const sched_param param{};
        ASSERT_EQ(sched_setscheduler(0, SCHED_BATCH, &param), 0);
        const std::optional<long long> before = ThisThreadsSlice();
        UseShortSchedulerSlice();
        EXPECT_EQ(sched_getscheduler(0), SCHED_BATCH);
        EXPECT_EQ(ThisThreadsSlice(), before);
    });
}
