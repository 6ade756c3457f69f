// The short slice on the real kernel, read back through sched_getattr: the
// thread that asks gets it with its nice value unchanged, the threads it
// starts afterwards have it too, and a thread under another policy keeps
// that policy. Each case runs on a thread of its own, so the test program's
// own thread stays as it was. A kernel before Linux 6.12 shows no slice.
#include "platform/SchedulerSlice.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

struct TSchedAttr
{
    std::uint32_t Size;
    std::uint32_t Policy;
    std::uint64_t Flags;
    std::int32_t Nice;
    std::uint32_t Priority;
    std::uint64_t Runtime;
    std::uint64_t Deadline;
    std::uint64_t Period;
};

TSchedAttr ThisThread()
{
    TSchedAttr attr{};
    EXPECT_EQ(syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0), 0);
    return attr;
}

// Runs `check` on a new thread and waits for it.
template <typename F> void OnThreadOfItsOwn(F check)
{
    std::thread(check).join();
}

constexpr std::uint64_t ShortestSliceNs = 100'000;

// The slice that a thread gets when it asks for none: the kernel's default.
bool KernelKnowsSlices()
{
    bool knows = false;
    OnThreadOfItsOwn([&] { knows = ThisThread().Runtime != 0; });
    return knows;
}

} // namespace

TEST(SchedulerSlice, TheThreadAndThoseItStartsGetTheShortestSliceAndKeepTheirNiceValue)
{
    if (!KernelKnowsSlices())
        GTEST_SKIP() << "this kernel has no slice for ordinary threads";
    OnThreadOfItsOwn([] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 3), 0);
        UseShortSchedulerSlice();
        const TSchedAttr attr = ThisThread();
        EXPECT_EQ(attr.Policy, static_cast<std::uint32_t>(SCHED_OTHER));
        EXPECT_EQ(attr.Runtime, ShortestSliceNs);
        EXPECT_EQ(attr.Nice, 3);
        OnThreadOfItsOwn([] { EXPECT_EQ(ThisThread().Runtime, ShortestSliceNs); });
    });
}

TEST(SchedulerSlice, AnotherPolicyStays)
{
    OnThreadOfItsOwn([] {
        const sched_param param{};
        ASSERT_EQ(sched_setscheduler(0, SCHED_BATCH, &param), 0);
        const std::uint64_t before = ThisThread().Runtime;
        UseShortSchedulerSlice();
        const TSchedAttr attr = ThisThread();
        EXPECT_EQ(attr.Policy, static_cast<std::uint32_t>(SCHED_BATCH));
        EXPECT_EQ(attr.Runtime, before);
    });
}
