#include "window/DescriptorLimit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// At most 23 descriptors were open at once (the highest number 22) under
// Wayland with the alert sound playing and the accessibility bus on, 18
// under X11, standard input, output and error included; the rest is room for
// what a desktop adds (an input method, a theme's files).
constexpr rlim_t DescriptorsNeeded = 32;
constexpr rlim_t StandardDescriptors = 3;

rlim_t DescriptorLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

// The descriptors open now, as the kernel lists them; 0 without /proc.
rlim_t OpenDescriptors()
{
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir("/proc/self/fd"), closedir);
    if (!folder)
        return 0;
    rlim_t entries = 0;
    while (const dirent* entry = readdir(folder.get()))
        entries += entry->d_name[0] != '.';
    return entries - 1; // the folder's own descriptor
}

// The need, and what the program was started with beyond the standard three
// (descriptors its parent left open), which take room under the limit too.
rlim_t DescriptorsNeededNow()
{
    return DescriptorsNeeded + std::max(OpenDescriptors(), StandardDescriptors) -
           StandardDescriptors;
}

void Report(rlim_t needed)
{
    std::fprintf(stderr, "flowscale: too few file descriptors (limit %llu); needs at least %llu\n",
                 static_cast<unsigned long long>(DescriptorLimit()),
                 static_cast<unsigned long long>(needed));
}

} // namespace

void ReportTooFewDescriptors()
{
    Report(DescriptorsNeeded);
}

std::optional<int> RefuseTooFewDescriptors()
{
    const rlim_t needed = DescriptorsNeededNow();
    if (DescriptorLimit() >= needed)
        return std::nullopt;
    Report(needed);
    return EXIT_FAILURE;
}

bool OutOfDescriptors()
{
    const int probe = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (probe < 0)
        return errno == EMFILE;
    close(probe);
    return false;
}
