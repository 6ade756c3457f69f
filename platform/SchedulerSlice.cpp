#include "platform/SchedulerSlice.h"

#include <chrono>
#include <cstdint>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The shortest slice the kernel grants.
constexpr std::chrono::nanoseconds ShortestSlice = std::chrono::microseconds{100};

// The kernel's struct sched_attr as first published; glibc has no wrapper.
struct TSchedAttr
{
    std::uint32_t Size;
    std::uint32_t Policy;
    std::uint64_t Flags;
    std::int32_t Nice;
    std::uint32_t Priority;
    std::uint64_t Runtime; // for an ordinary thread: its slice, in nanoseconds
    std::uint64_t Deadline;
    std::uint64_t Period;
};

} // namespace

void UseShortSchedulerSlice()
{
    if (sched_getscheduler(0) != SCHED_OTHER)
        return;
    // The nice value as it is, which sched_setattr sets as well.
    TSchedAttr attr{};
    attr.Size = sizeof attr;
    attr.Policy = SCHED_OTHER;
    attr.Nice = static_cast<std::int32_t>(nice(0));
    attr.Runtime = static_cast<std::uint64_t>(ShortestSlice.count());
    syscall(SYS_sched_setattr, 0, &attr, 0); // refused or ignored before Linux 6.12: no matter
}
