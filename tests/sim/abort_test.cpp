// The abort channel: device_abort ends at once, with "abort", what a link
// waits for, a silent or slow instrument or another link's lock; a read
// of a slow instrument otherwise answers once it is done, and a silent
// one at its time-out.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "core_client.h"
#include "tests/support/sim_unit.h"

namespace gw::test {
namespace {

constexpr unsigned kLongMs = 9000;
constexpr int kRpcMs = 15000;

class Aborts : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.ready()); }
  int linked(Core& core, const std::string& device) {
    int lid = -1;
    EXPECT_EQ(core.link(device, lid), VXI11_OK) << device;
    return lid;
  }
  // A read of `lid` with a long time-out on its own thread.
  std::future<int> longRead(int lid, int flags = 0) {
    core.rpcTimeoutMs = kRpcMs;
    return std::async(std::launch::async, [this, lid, flags] {
      int reason = 0;
      return core.read(lid, 100, data, reason, flags, '\n', kLongMs);
    });
  }
  bool waits(int lid, const std::string& device) {
    return sim.waitForState("waiting_links",
                            std::to_string(lid) + ":" + device);
  }
  SimUnit sim{{"--instrument", "22=ACME,DMM-1,123,1.0;silent", "--instrument",
               "9=ACME,SCOPE,4,1.0;slow=8000", "--instrument",
               "3=ACME,PSU,5,1.0;slow=150"}};
  Core core{sim.corePort()};
  Abort abortChannel{sim.abortPort()};
  std::string data;
};

TEST_F(Aborts, EndAReadThatASilentInstrumentHolds) {
  const int lid = linked(core, "gpib0,22");
  ASSERT_EQ(core.write(lid, "*IDN?\n"), VXI11_OK);
  auto read = longRead(lid);
  ASSERT_TRUE(waits(lid, "gpib0,22"));
  EXPECT_EQ(abortChannel.abort(lid), VXI11_OK);
  EXPECT_EQ(read.get(), VXI11_ABORT);
  EXPECT_TRUE(sim.waitForState("waiting_links", ""));
  // The link goes on; nothing is waiting now, and an abort says so.
  EXPECT_EQ(abortChannel.abort(lid), VXI11_OK);
  EXPECT_EQ(core.write(lid, "*CLS\n"), VXI11_OK);
}

TEST_F(Aborts, EndAReadOfASlowInstrument) {
  const int lid = linked(core, "gpib0,9");
  ASSERT_EQ(core.write(lid, "*IDN?\n"), VXI11_OK);
  auto read = longRead(lid);
  ASSERT_TRUE(waits(lid, "gpib0,9"));
  EXPECT_EQ(abortChannel.abort(lid), VXI11_OK);
  EXPECT_EQ(read.get(), VXI11_ABORT);
}

TEST_F(Aborts, EndAWriteThatWaitsForALock) {
  Core holder(sim.corePort());
  const int held = linked(holder, "gpib0,3");
  ASSERT_EQ(holder.lock(held, 0), VXI11_OK);
  const int lid = linked(core, "gpib0,3");
  core.rpcTimeoutMs = kRpcMs;
  auto write = std::async(std::launch::async, [&] {
    unsigned size = 0;
    return core.write(lid, "*IDN?\n", size,
                      VXI11_FLAG_END | VXI11_FLAG_WAITLOCK, kLongMs);
  });
  ASSERT_TRUE(waits(lid, "gpib0,3"));
  EXPECT_EQ(abortChannel.abort(lid), VXI11_OK);
  EXPECT_EQ(write.get(), VXI11_ABORT);
  // The lock is still its holder's.
  EXPECT_EQ(core.write(lid, "*IDN?\n"), VXI11_DEVICE_LOCKED);
}

TEST_F(Aborts, OnlyTheLinkNamedIsAborted) {
  const int silent = linked(core, "gpib0,22");
  Core other(sim.corePort());
  const int slow = linked(other, "gpib0,3");
  ASSERT_EQ(other.write(slow, "MEAS?\n"), VXI11_OK);
  auto read = longRead(silent);
  ASSERT_TRUE(waits(silent, "gpib0,22"));
  EXPECT_EQ(abortChannel.abort(slow), VXI11_OK);
  // The slow instrument's read answers after its time, whole.
  std::string reply;
  int reason = 0;
  EXPECT_EQ(other.read(slow, 100, reply, reason, 0, '\n', 2000), VXI11_OK);
  EXPECT_EQ(reply, "+1.000000E+00\n");
  EXPECT_EQ(abortChannel.abort(silent), VXI11_OK);
  EXPECT_EQ(read.get(), VXI11_ABORT);
  EXPECT_EQ(abortChannel.abort(999), VXI11_INVALID_LINK);
}

TEST_F(Aborts, WithoutOneTheReadsEndAtTheirTimeOut) {
  std::string reply;
  int reason = 0;
  const int silent = linked(core, "gpib0,22");
  ASSERT_EQ(core.write(silent, "*IDN?\n"), VXI11_OK);
  EXPECT_EQ(core.read(silent, 100, reply, reason, 0, '\n', 100),
            VXI11_IO_TIMEOUT);
  // Slower than the read may wait: the same.
  const int slow = linked(core, "gpib0,9");
  ASSERT_EQ(core.write(slow, "*IDN?\n"), VXI11_OK);
  EXPECT_EQ(core.read(slow, 100, reply, reason, 0, '\n', 100),
            VXI11_IO_TIMEOUT);
  // Nothing to read from an instrument that answers.
  const int psu = linked(core, "gpib0,3");
  EXPECT_EQ(core.read(psu, 100, reply, reason, 0, '\n', 100), VXI11_IO_TIMEOUT);
}

}  // namespace
}  // namespace gw::test
