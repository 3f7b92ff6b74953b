// gateway-sim against clients that break the record stream or never read:
// whatever one connection sends, the unit goes on serving the others.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "rpc_client.h"
#include "tests/support/counts.h"
#include "tests/support/raw_wire.h"
#include "tests/support/sim_unit.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;

// `count` null calls to the core channel, each a record of its own.
Bytes nullCalls(std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes call = words({static_cast<std::uint32_t>(i), 0, 2, DEVICE_CORE,
                              DEVICE_CORE_VERSION, 0, 0, 0, 0, 0});
    putWord(out, 0x80000000u | static_cast<std::uint32_t>(call.size()));
    out.insert(out.end(), call.begin(), call.end());
  }
  return out;
}

struct HostileCase {
  const char* name;
  // What the client sends, as much as goes within 2 s; made when the test
  // runs, since some streams are large.
  Bytes (*bytes)();
  bool unitCloses;  // the unit must end this connection
};
void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }

class HostileClient : public testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.ready()); }
  SimUnit sim;
};

// True once the unit closed `fd` (end of stream or reset) within 3 s.
bool closedByUnit(int fd) {
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
  return false;
}

TEST_P(HostileClient, OtherClientsAreStillServed) {
  const HostileCase& c = GetParam();
  addCount("bad_requests");
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(sim.corePort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  sendUnread(fd, c.bytes(), std::chrono::seconds(2));
  if (c.unitCloses) {
    EXPECT_TRUE(closedByUnit(fd));
  }

  RpcClient other(sim.corePort(), DEVICE_CORE, DEVICE_CORE_VERSION);
  EXPECT_EQ(other.ping(), RPC_SUCCESS);
  Create_LinkParms p{};
  p.device = const_cast<char*>("inst0");
  Create_LinkResp r{};
  ASSERT_EQ(other.call(CORE_CREATE_LINK, xdr_Create_LinkParms, &p,
                       xdr_Create_LinkResp, &r),
            RPC_SUCCESS);
  EXPECT_EQ(r.error, VXI11_OK);
  close(fd);
}

Bytes garbageRecord() {
  Bytes out = words({0x80000010u});
  out.resize(out.size() + 16, '\xAB');
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, HostileClient,
    testing::Values(HostileCase{"GarbageRecord", garbageRecord, false},
                    HostileCase{"FragmentLongerThanAnyCall",
                                [] {
                                  return words({0x7FFFFFFFu, 1, 2});
                                },
                                true},
                    HostileCase{"EndlessEmptyFragments",
                                [] { return Bytes(8u << 20, '\0'); }, true},
                    HostileCase{"HalfARecordThenSilence",
                                [] {
                                  return words({0x800003E8u, 1, 0, 2});
                                },
                                false},
                    HostileCase{"CallsWhoseRepliesAreNeverRead",
                                [] { return nullCalls(200000); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
