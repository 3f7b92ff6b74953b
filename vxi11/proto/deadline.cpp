/*
 * Turns a steady-clock deadline into poll() time-outs and repeats an interrupted poll with only
 * the time that is left.
 */
#include "vxi11/proto/deadline.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace vxi11::proto {

int msLeft(Clock::time_point deadline) {
  // Rounded up, 0.4 ms left polls for 1 ms; rounded down to 0 it would spin.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

Wait waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    if (Clock::now() >= deadline) return Wait::TimedOut;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, msLeft(deadline));
    if (rc > 0) return Wait::Ready;
    if (rc < 0 && errno != EINTR) return Wait::Failed;
  }
}

}  // namespace vxi11::proto
