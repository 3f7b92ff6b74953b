// Requests of the bus's procedures that do not decode, on the core and the
// abort channel: the RPC layer's own errors, and the connection serves on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_client.h"
#include "rpc_client.h"
#include "tests/support/counts.h"
#include "tests/support/raw_wire.h"
#include "tests/support/sim_unit.h"

namespace gw::test {
namespace {

// Sends calls whose arguments break off early or break a limit, or that name a procedure or
// program the port does not serve, and checks which RPC status comes back. A row of the table
// gives the port, the program, the procedure and the raw argument words, and the test plays it
// over an RpcClient of its own. The simulator is shared by the whole suite, so damage done by one
// row would show in the rows after it.
struct BadRequest {
  const char* name;
  bool abortChannel;
  std::uint32_t program;
  std::uint32_t proc;
  std::vector<char> args;
  clnt_stat expected;
};
void PrintTo(const BadRequest& row, std::ostream* out) { *out << row.name; }

class BusRequests : public testing::TestWithParam<BadRequest> {
 protected:
  static void SetUpTestSuite() {
    sim = new SimUnit({"--instrument", "22=ACME,DMM-1,123,1.0"});
  }
  static void TearDownTestSuite() { delete sim; }
  static SimUnit* sim;
};
SimUnit* BusRequests::sim = nullptr;

// Each element is a whole 32-bit word, not a byte: {0, 0} stands for two XDR integers.
std::vector<char> bytes(std::initializer_list<std::uint32_t> list) {
  return words(list);
}

TEST_P(BusRequests, AreAnsweredWithTheRpcErrorAndTheLineServesOn) {
  ASSERT_TRUE(sim->ready());
  const BadRequest& c = GetParam();
  addCount("bad_requests");
  const std::uint16_t port =
      c.abortChannel ? sim->abortPort() : sim->corePort();
  RpcClient rpc(port, c.program, 1);
  ASSERT_TRUE(rpc.connected());
  EXPECT_EQ(rpc.callRaw(c.proc, c.args), c.expected);
  // The client is bound to the row's program, so where that program is unavailable a ping on the
  // same connection could not succeed either.
  if (c.expected != RPC_PROGUNAVAIL) {
    EXPECT_EQ(rpc.ping(), RPC_SUCCESS);
  }
  // Whichever port took the bad call, a new core connection must still get a link.
  Core core(sim->corePort());
  int lid = -1;
  EXPECT_EQ(core.link("gpib0,22", lid), VXI11_OK);
}

// The 41-byte handle is followed by eleven zero words, 44 bytes with the padding, so only its
// length can be at fault. The docmd row announces 8 data bytes and ends there.
INSTANTIATE_TEST_SUITE_P(
    Calls, BusRequests,
    testing::Values(
        BadRequest{"ReadstbShort", false, DEVICE_CORE, CORE_DEVICE_READSTB,
                   bytes({0, 0}), RPC_CANTDECODEARGS},
        BadRequest{"TriggerEmpty",
                   false,
                   DEVICE_CORE,
                   CORE_DEVICE_TRIGGER,
                   {},
                   RPC_CANTDECODEARGS},
        BadRequest{"LockShort", false, DEVICE_CORE, CORE_DEVICE_LOCK,
                   bytes({0}), RPC_CANTDECODEARGS},
        BadRequest{"UnlockEmpty",
                   false,
                   DEVICE_CORE,
                   CORE_DEVICE_UNLOCK,
                   {},
                   RPC_CANTDECODEARGS},
        // A handle of 41 bytes, one more than a handle may have.
        BadRequest{"HandleTooLong", false, DEVICE_CORE, CORE_DEVICE_ENABLE_SRQ,
                   bytes({0, 1, 41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                   RPC_CANTDECODEARGS},
        BadRequest{"DocmdDataPromisedNotSent", false, DEVICE_CORE,
                   CORE_DEVICE_DOCMD, bytes({0, 0, 0, 0, 0x020001, 1, 2, 8}),
                   RPC_CANTDECODEARGS},
        BadRequest{"IntrChanShort", false, DEVICE_CORE, CORE_CREATE_INTR_CHAN,
                   bytes({0x7F000001, 4000, 0x0607B1}), RPC_CANTDECODEARGS},
        BadRequest{"AbortEmpty",
                   true,
                   DEVICE_ASYNC,
                   ASYNC_DEVICE_ABORT,
                   {},
                   RPC_CANTDECODEARGS},
        BadRequest{"AbortUnknownProcedure",
                   true,
                   DEVICE_ASYNC,
                   2,
                   {},
                   RPC_PROCUNAVAIL},
        // The abort channel's port serves the abort channel alone.
        BadRequest{
            "CoreOnTheAbortPort", true, DEVICE_CORE, 0, {}, RPC_PROGUNAVAIL}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
