#pragma once

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Keeps every core of the machine busy while it lives: one child process per
// core that spins without end, as other programs on a loaded plant PC do.
class TBusyCores
{
public:
    TBusyCores()
    {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
            const pid_t child = fork();
            if (child == 0)
                for (volatile int spin = 0; spin == 0;) {
                    // each read of spin is work that the compiler keeps
                }
            if (child > 0)
                Children.push_back(child);
        }
    }
    ~TBusyCores()
    {
        for (const pid_t child : Children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    TBusyCores(const TBusyCores&) = delete;
    TBusyCores& operator=(const TBusyCores&) = delete;

private:
    std::vector<pid_t> Children;
};
