// Waiting on one descriptor until a deadline, the one way every network
// call of the library and the simulated unit bounds its time.
#pragma once

#include <chrono>

namespace vxi11::proto {

using Clock = std::chrono::steady_clock;

// Whole milliseconds from now until `deadline`, rounded up, at least 0.
int msLeft(Clock::time_point deadline);

enum class Wait {
  Ready,     // an event of those asked for, or an error the next call sees
  TimedOut,  // the deadline passed
  Failed,    // poll() itself failed
};

// Polls `fd` for `events` until the deadline.  TimedOut once the deadline
// has passed, even with the descriptor ready, so a peer that never stops
// sending cannot hold the caller past it.
Wait waitFor(int fd, short events, Clock::time_point deadline);

}  // namespace vxi11::proto
