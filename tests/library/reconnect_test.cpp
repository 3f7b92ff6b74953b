// A thousand link set-ups in a row, each on a connection of its own: every
// one succeeds, none binds a reserved source port (root may, and a client
// that does runs out of them while closed connections wait out their
// time), and the last are no slower than the first.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "tests/library/unit_fixture.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;

// The local ports of this host's TCP connections to `remotePort` that are
// established, from /proc/net/tcp.
std::vector<unsigned> localPortsTo(unsigned remotePort) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the heading
  std::vector<unsigned> out;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto localColon = local.find(':');
    const auto remoteColon = remote.find(':');
    if (localColon == std::string::npos || remoteColon == std::string::npos ||
        state != "01")
      continue;
    if (std::stoul(remote.substr(remoteColon + 1), nullptr, 16) == remotePort)
      out.push_back(static_cast<unsigned>(
          std::stoul(local.substr(localColon + 1), nullptr, 16)));
  }
  return out;
}

double medianMs(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

using Reconnects = OnSimUnit;

TEST_F(Reconnects, AThousandLinksInARowAllSucceedFromUnreservedPorts) {
  constexpr int kSetUps = 1000;
  std::vector<double> ms;
  int failed = 0, reserved = 0;
  for (int i = 0; i < kSetUps; ++i) {
    const auto start = Clock::now();
    std::int32_t link = 0;
    const int status = vxi11_create_link(kUnit, 0, 0, 0, &link);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start)
                     .count());
    if (status != VXI11_OK) {
      ++failed;
      ADD_FAILURE() << "set-up " << i + 1 << ": status " << status;
      continue;
    }
    for (const unsigned port : localPortsTo(unit_->corePort()))
      if (port < 1024) ++reserved;
    vxi11_disconnect();
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(reserved, 0) << "connections from reserved ports";
  const std::vector<double> first(ms.begin(), ms.begin() + 50);
  const std::vector<double> last(ms.end() - 50, ms.end());
  std::cout << kSetUps << " set-ups " << (geteuid() == 0 ? "as root" : "")
            << ": median of the first 50 " << medianMs(first)
            << " ms, of the last 50 " << medianMs(last) << " ms, tenth "
            << ms[9] << " ms, last " << ms.back() << " ms\n";
  // A figure rather than a timing: only a last set-up many times slower
  // than the first (a client hunting for a free port) fails here.
  EXPECT_LT(medianMs(last), 5 * medianMs(first) + 5.0);
}

}  // namespace
}  // namespace gw::test
