// Locks between two clients of gateway-sim: a link's lock keeps every
// other link from what it locked; a call that may wait for it waits up to
// its lock_timeout and goes on the moment the lock is released, and one
// that may not is answered "locked" at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core_client.h"
#include "tests/support/sim_unit.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kLongWaitMs = 8000;
constexpr int kRpcMs = 12000;

class TwoClients : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.ready()); }
  int linked(Core& core, const std::string& device) {
    int lid = -1;
    EXPECT_EQ(core.link(device, lid), VXI11_OK) << device;
    return lid;
  }
  // Whether `lid`'s call waits, as the state file shows it.
  bool waits(int lid, const std::string& device) {
    return sim.waitForState("waiting_links",
                            std::to_string(lid) + ":" + device);
  }
  SimUnit sim{{"--instrument", "22=ACME,DMM-1,123,1.0", "--instrument",
               "9=ACME,SCOPE,4,1.0"}};
  Core a{sim.corePort()};
  Core b{sim.corePort()};
};

TEST_F(TwoClients, AHeldLockRefusesOrHoldsTheOthersCalls) {
  const int mine = linked(a, "gpib0,22");
  const int theirs = linked(b, "gpib0,22");
  ASSERT_EQ(a.lock(mine, 0), VXI11_OK);
  EXPECT_TRUE(
      sim.waitForState("locked_links", std::to_string(mine) + ":gpib0,22"));
  // Without waitlock, at once; a lock request with no time to wait, too.
  EXPECT_EQ(b.write(theirs, "*IDN?\n"), VXI11_DEVICE_LOCKED);
  std::string reply;
  int reason = 0;
  EXPECT_EQ(b.read(theirs, 100, reply, reason, 0, '\n', 0),
            VXI11_DEVICE_LOCKED);
  EXPECT_EQ(b.generic(CORE_DEVICE_TRIGGER, theirs), VXI11_DEVICE_LOCKED);
  EXPECT_EQ(b.lock(theirs, 0), VXI11_DEVICE_LOCKED);
  EXPECT_EQ(b.unlock(theirs), VXI11_NO_LOCK_HELD);
  // The holder goes on as before.
  EXPECT_EQ(a.query(mine, "*IDN?"), "ACME,DMM-1,123,1.0\n");
  EXPECT_EQ(sim.stateValue("instrument_22_triggers"), "0");

  // With waitlock, the write waits, and goes through once it is released.
  unsigned size = 0;
  b.rpcTimeoutMs = kRpcMs;
  auto write = std::async(std::launch::async, [&] {
    return b.write(theirs, "MEAS?\n", size,
                   VXI11_FLAG_END | VXI11_FLAG_WAITLOCK, kLongWaitMs);
  });
  ASSERT_TRUE(waits(theirs, "gpib0,22"));
  EXPECT_EQ(a.unlock(mine), VXI11_OK);
  EXPECT_EQ(write.get(), VXI11_OK);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(b.query(theirs, "MEAS?"), "+1.000000E+00\n");
  EXPECT_EQ(a.unlock(mine), VXI11_NO_LOCK_HELD);
}

TEST_F(TwoClients, ALockRequestWaitsItsTimeAndNoLonger) {
  const int mine = linked(a, "gpib0,22");
  const int theirs = linked(b, "gpib0,22");
  ASSERT_EQ(a.lock(mine, 0), VXI11_OK);
  EXPECT_EQ(b.lock(theirs, 300), VXI11_DEVICE_LOCKED);
  // A waiting lock request gets the lock when its holder's link goes.
  b.rpcTimeoutMs = kRpcMs;
  auto lock = std::async(std::launch::async,
                         [&] { return b.lock(theirs, kLongWaitMs); });
  ASSERT_TRUE(waits(theirs, "gpib0,22"));
  EXPECT_EQ(a.destroy(mine), VXI11_OK);
  EXPECT_EQ(lock.get(), VXI11_OK);
  EXPECT_TRUE(
      sim.waitForState("locked_links", std::to_string(theirs) + ":gpib0,22"));
}

TEST_F(TwoClients, AClosedConnectionReleasesItsLocks) {
  auto holder = std::make_unique<Core>(sim.corePort());
  int held = -1;
  ASSERT_EQ(holder->link("gpib0,22", held, true, 0), VXI11_OK);
  const int theirs = linked(b, "gpib0,22");
  // A link asked with its lock waits for it as well.
  int waiting = -1;
  EXPECT_EQ(a.link("gpib0,22", waiting, true, 200), VXI11_DEVICE_LOCKED);
  b.rpcTimeoutMs = kRpcMs;
  auto lock = std::async(std::launch::async,
                         [&] { return b.lock(theirs, kLongWaitMs); });
  ASSERT_TRUE(waits(theirs, "gpib0,22"));
  holder.reset();
  EXPECT_EQ(lock.get(), VXI11_OK);
}

struct Reach {
  const char* name;
  const char* held;   // the link that holds the lock
  const char* other;  // another client's link
  bool kept;          // whether the lock keeps it out
};
void PrintTo(const Reach& row, std::ostream* out) { *out << row.name; }

class LockReach : public TwoClients,
                  public testing::WithParamInterface<Reach> {};

TEST_P(LockReach, KeepsOutWhatItCovers) {
  const int mine = linked(a, GetParam().held);
  const int theirs = linked(b, GetParam().other);
  ASSERT_EQ(a.lock(mine, 0), VXI11_OK);
  EXPECT_EQ(b.lock(theirs, 0),
            GetParam().kept ? VXI11_DEVICE_LOCKED : VXI11_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LockReach,
    testing::Values(Reach{"SameInstrument", "gpib0,22", "gpib0,22", true},
                    Reach{"AnotherInstrument", "gpib0,22", "gpib0,9", false},
                    // The bus's lock covers every instrument on it, and an
                    // instrument's lock keeps the bus's link out.
                    Reach{"BusOverInstrument", "gpib0", "gpib0,9", true},
                    Reach{"InstrumentOverBus", "gpib0,9", "gpib0", true},
                    Reach{"BusOverBus", "gpib0", "gpib0", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
