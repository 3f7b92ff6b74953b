// The first transaction id of a connection or of a broadcast: random, so
// that a server's reply cache and a listener's filter never take one
// client's calls for another's.
#pragma once

#include <cstdint>

namespace vxi11::proto {

// From getrandom(), one system call.  std::random_device took more CPU
// than the rest of a link's set-up where its instructions run slowly, as
// on a virtual machine.
std::uint32_t randomXid();

}  // namespace vxi11::proto
