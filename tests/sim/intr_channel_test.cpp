// Service requests over a real interrupt channel: the unit connects to a
// server of the test's and calls DEVICE_INTR_SRQ with the handle of each
// link that enabled them, in the order they were raised, none lost even
// when the client reads nothing for a while.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core_client.h"
#include "intr_server.h"
#include "tests/support/raw_wire.h"
#include "tests/support/sim_unit.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kBench = {
    "--instrument",       "22=ACME,DMM-1,123,1.0", "--instrument",
    "9=ACME,SCOPE,4,1.0", "--instrument",          "5,2=ACME,SRC-2,77,2.1"};

class Interrupts : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.ready()); }
  int linked(const std::string& device) {
    int lid = -1;
    EXPECT_EQ(core.link(device, lid), VXI11_OK) << device;
    return lid;
  }
  SimUnit sim{kBench};
  Core core{sim.corePort()};
};

TEST_F(Interrupts, AServiceRequestCallsTheClientWithTheLinksHandle) {
  IntrServer server;
  ASSERT_EQ(core.createIntrChan(server.port()), VXI11_OK);
  EXPECT_TRUE(sim.waitForState("intr_channels",
                               "127.0.0.1:" + std::to_string(server.port())));
  const int lid = linked("gpib0,22");
  ASSERT_EQ(core.enableSrq(lid, true, "meter-22"), VXI11_OK);
  ASSERT_EQ(core.write(lid, "*ESE 1;*SRE 32;*OPC\n"), VXI11_OK);
  ASSERT_TRUE(server.waitForCalls(1, 5s));
  const SrqCall& call = server.calls()[0];
  EXPECT_EQ(call.program, 0x0607B1u);
  EXPECT_EQ(call.version, 1u);
  EXPECT_EQ(call.procedure, 30u);
  EXPECT_TRUE(call.decoded);
  EXPECT_EQ(call.handle, "meter-22");
  // The client polls: RQS once, and no further request for the same
  // reason.
  ASSERT_EQ(core.generic(CORE_DEVICE_READSTB, lid), VXI11_OK);
  EXPECT_EQ(core.stb, 0x60);
  ASSERT_EQ(core.write(lid, "*OPC\n"), VXI11_OK);
  EXPECT_FALSE(server.waitForCalls(2, 300ms));
}

TEST_F(Interrupts, TheBussLinkHearsEveryInstrumentAndADisabledLinkNone) {
  IntrServer server;
  ASSERT_EQ(core.createIntrChan(server.port()), VXI11_OK);
  const int bus = linked("gpib0");
  const int meter = linked("gpib0,22");
  const int scope = linked("gpib0,9");
  ASSERT_EQ(core.enableSrq(bus, true, "bus"), VXI11_OK);
  ASSERT_EQ(core.enableSrq(scope, true, "scope"), VXI11_OK);
  ASSERT_EQ(core.enableSrq(scope, false, ""), VXI11_OK);
  ASSERT_EQ(core.write(meter, "*SRE 16;MEAS?\n"), VXI11_OK);
  ASSERT_EQ(core.write(scope, "*SRE 16;MEAS?\n"), VXI11_OK);
  ASSERT_TRUE(server.waitForCalls(2, 5s));
  EXPECT_EQ(server.calls()[0].handle, "bus");
  EXPECT_EQ(server.calls()[1].handle, "bus");
  EXPECT_FALSE(server.waitForCalls(3, 300ms));
}

// Three instruments take turns requesting service while the client reads
// nothing of its channel, through a small receive buffer: every request
// arrives once the client reads, in order.
TEST_F(Interrupts, AFloodArrivesWholeAndInOrder) {
  IntrServer server(4096);
  ASSERT_EQ(core.createIntrChan(server.port()), VXI11_OK);
  const std::vector<std::string> devices = {"gpib0,22", "gpib0,9", "gpib0,5,2"};
  std::vector<int> lids;
  for (const std::string& device : devices) {
    lids.push_back(linked(device));
    ASSERT_EQ(core.enableSrq(lids.back(), true, "handle of " + device),
              VXI11_OK);
    ASSERT_EQ(core.write(lids.back(), "*SRE 16\n"), VXI11_OK);
  }
  constexpr int kRounds = 400;
  std::string reply;
  int reason = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const int lid : lids) {
      // The response raises the request, reading it ends the reason.
      ASSERT_EQ(core.write(lid, "MEAS?\n"), VXI11_OK);
      ASSERT_EQ(core.read(lid, 100, reply, reason), VXI11_OK);
    }
  }
  const std::size_t expected = kRounds * devices.size();
  ASSERT_TRUE(server.waitForCalls(expected, 20s))
      << server.calls().size() << " of " << expected;
  EXPECT_EQ(server.calls().size(), expected);
  for (std::size_t i = 0; i < server.calls().size(); ++i) {
    ASSERT_TRUE(server.calls()[i].decoded) << i;
    ASSERT_EQ(server.calls()[i].handle,
              "handle of " + devices[i % devices.size()])
        << "call " << i;
  }
}

TEST_F(Interrupts, AChannelStandsOncePerConnectionAndEndsWhenDestroyed) {
  IntrServer server;
  EXPECT_EQ(core.destroyIntrChan(), VXI11_CHANNEL_NOT_ESTABLISHED);
  ASSERT_EQ(core.createIntrChan(server.port()), VXI11_OK);
  EXPECT_EQ(core.createIntrChan(server.port()),
            VXI11_CHANNEL_ALREADY_ESTABLISHED);
  const int lid = linked("gpib0,22");
  ASSERT_EQ(core.enableSrq(lid, true, "h"), VXI11_OK);
  EXPECT_EQ(core.destroyIntrChan(), VXI11_OK);
  EXPECT_TRUE(server.waitForClose(5s));
  EXPECT_TRUE(sim.waitForState("intr_channels", ""));
  // No channel, no call: the request is raised all the same.
  ASSERT_EQ(core.write(lid, "*SRE 16;MEAS?\n"), VXI11_OK);
  EXPECT_TRUE(sim.waitForState("bus_srq", "1"));
}

TEST_F(Interrupts, AClosedConnectionEndsItsChannel) {
  IntrServer server;
  {
    Core gone(sim.corePort());
    ASSERT_EQ(gone.createIntrChan(server.port()), VXI11_OK);
    ASSERT_TRUE(sim.waitForState("intr_channels",
                                 "127.0.0.1:" + std::to_string(server.port())));
  }
  EXPECT_TRUE(server.waitForClose(5s));
  EXPECT_TRUE(sim.waitForState("intr_channels", ""));
}

TEST_F(Interrupts, TheUnitCallsBackOnlyTheCallersAddressAndAPortThatAnswers) {
  IntrServer server;
  EXPECT_EQ(core.createIntrChan(server.port(), 0x7F000002),
            VXI11_PARAMETER_ERROR);
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  EXPECT_EQ(core.createIntrChan(refusing.port()),
            VXI11_CHANNEL_NOT_ESTABLISHED);
  EXPECT_TRUE(sim.waitForState("intr_channels", ""));
  // Refused, it can be made again.
  EXPECT_EQ(core.createIntrChan(server.port()), VXI11_OK);
}

// A unit at another loopback address than its client's calls back from
// that address, where the client linked to it, and not from the one the
// route would pick: a client that takes calls from its gateway alone
// takes these.
TEST(InterruptsFromAnotherAddress, ComeFromTheUnitsOwnAddress) {
  SimUnit sim(kBench, SimPlace{"", "127.0.0.2"});
  ASSERT_TRUE(sim.ready());
  Core core(sim.corePort(), 0x7F000002);
  IntrServer server;
  ASSERT_EQ(core.createIntrChan(server.port()), VXI11_OK);
  int lid = -1;
  ASSERT_EQ(core.link("gpib0,22", lid), VXI11_OK);
  ASSERT_EQ(core.enableSrq(lid, true, "meter-22"), VXI11_OK);
  ASSERT_EQ(core.write(lid, "*ESE 1;*SRE 32;*OPC\n"), VXI11_OK);
  ASSERT_TRUE(server.waitForCalls(1, 5s));
  EXPECT_EQ(server.peerAddress(), 0x7F000002u);
  EXPECT_EQ(server.calls()[0].handle, "meter-22");
}

}  // namespace
}  // namespace gw::test
