#include "vxi11/proto/xid.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>

namespace vxi11::proto {

std::uint32_t randomXid() {
  std::uint32_t xid = 0;
  if (getrandom(&xid, sizeof xid, GRND_NONBLOCK) == sizeof xid) return xid;
  // No entropy yet (early boot): the clock and the process still tell
  // this client's calls from another's.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint32_t>(now) ^
         static_cast<std::uint32_t>(now >> 32) ^
         (static_cast<std::uint32_t>(getpid()) << 16);
}

}  // namespace vxi11::proto
