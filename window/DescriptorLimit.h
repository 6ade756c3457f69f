#pragma once

#include <optional>

// The monitor's need of file descriptors, checked at start against the
// process's limit (ulimit -n), so that a limit too low ends it with one line
// saying so and status 1, instead of a failure deep in Qt, its display
// plugin or the sound library, some of which abort with a core dump.

// When the limit is below the need: says so on stderr and returns the exit
// status.
std::optional<int> RefuseTooFewDescriptors();

// Whether the process cannot open another descriptor now: the cause to name
// when Qt gives up later all the same (a limit lowered from outside, or
// descriptors inherited from the parent taking the room).
bool OutOfDescriptors();

// Says on stderr that the limit is too low for the monitor.
void ReportTooFewDescriptors();
