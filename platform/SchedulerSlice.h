#pragma once

// Asks the kernel for the shortest time slice, 0.1 ms, for the calling thread
// and the threads it starts afterwards. Their wake-ups are short; on a machine
// with every core busy, a thread with a shorter slice than the one running
// gets the processor when it wakes, where one with the default slice often
// waits for the next scheduler tick or several, and three such wake-ups come
// before every read of a reply. It asks for no more processor time and needs
// no privilege. A kernel that knows no slice for ordinary threads (before
// Linux 6.12) refuses or ignores it, and nothing changes; so does a thread
// given another scheduling policy, which keeps it.
void UseShortSchedulerSlice();
