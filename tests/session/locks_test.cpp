// Device locks between two links to one instrument: taken at once or
// after a wait, refused when the wait runs out, and what the other link's
// I/O meets meanwhile.
#include <future>
#include <string>
#include <thread>

#include "tests/session/session_fixture.h"
#include "tests/support/counts.h"
#include "tests/support/poll.h"

namespace gw::test {
namespace {

constexpr char kDevice[] = "gpib0,12";

struct LockCase {
  const char* name;
  bool heldByOther;        // the first link holds the lock
  int waitMs;              // the second link's wait
  bool releasedMeanwhile;  // the first link unlocks while the second waits
  int status;              // the second link's vxi11_link_lock
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class Locks : public OnFakeGateway,
              public ::testing::WithParamInterface<LockCase> {};

TEST_P(Locks, TheSecondLinkGetsTheLockOrItsStatus) {
  const LockCase& c = GetParam();
  start();
  vxi11_link* first = open(kDevice);
  vxi11_link* second = open(kDevice);
  ASSERT_TRUE(first && second);
  if (c.heldByOther) {
    ASSERT_EQ(vxi11_link_lock(first, 0), VXI11_OK);
  }
  const auto began = Clock::now();
  auto locking = std::async(std::launch::async,
                            [&] { return vxi11_link_lock(second, c.waitMs); });
  if (c.releasedMeanwhile) {
    // The unit holds the second link's request until the lock is free.
    ASSERT_TRUE(pollUntil([&] { return unit_->waiting() == 1; },
                          std::chrono::seconds(5)));
    ASSERT_EQ(vxi11_link_unlock(first), VXI11_OK);
  }
  EXPECT_EQ(locking.get(), c.status);
  expectWithinBound(
      Clock::now() - began,
      std::chrono::milliseconds(c.waitMs + kIoMs + VXI11_CALL_MARGIN_MS),
      c.name);
  // Whoever holds it, the other link's unlock is refused.
  vxi11_link* holder = c.status == VXI11_OK ? second : first;
  vxi11_link* other = holder == first ? second : first;
  if (c.heldByOther || c.status == VXI11_OK) {
    EXPECT_EQ(vxi11_link_unlock(other), VXI11_NO_LOCK_HELD);
  }
  EXPECT_EQ(vxi11_link_unlock(holder), VXI11_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Locks,
    ::testing::Values(
        LockCase{"FreeAtOnce", false, 0, false, VXI11_OK},
        LockCase{"HeldNoWait", true, 0, false, VXI11_DEVICE_LOCKED},
        LockCase{"HeldWaitRunsOut", true, 300, false, VXI11_DEVICE_LOCKED},
        LockCase{"ReleasedDuringTheWait", true, 3000, true, VXI11_OK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Locks, IoOfAnotherLinkWaitsForTheLockWithItsLockWait) {
  start();
  vxi11_link* holder = open(kDevice);
  vxi11_link* other = open(kDevice);
  ASSERT_TRUE(holder && other);
  ASSERT_EQ(vxi11_link_lock(holder, 0), VXI11_OK);
  std::string reply;
  // Without a lock wait the device refuses at once.
  EXPECT_EQ(exchange(other, "MEAS?", reply), VXI11_DEVICE_LOCKED);
  // With one, the write waits for the holder's unlock.
  ASSERT_EQ(vxi11_link_set(other, VXI11_LINK_LOCK_WAIT_MS, 3000), VXI11_OK);
  auto writing = std::async(std::launch::async, [&] {
    return vxi11_link_write(other, "MEAS?", 5, 1, nullptr);
  });
  ASSERT_TRUE(pollUntil([&] { return unit_->waiting() == 1; },
                        std::chrono::seconds(5)));
  ASSERT_EQ(vxi11_link_unlock(holder), VXI11_OK);
  EXPECT_EQ(writing.get(), VXI11_OK);
  // Closing a link frees its lock for the other.
  ASSERT_EQ(vxi11_link_lock(other, 0), VXI11_OK);
  ASSERT_EQ(vxi11_link_close(other), VXI11_OK);
  EXPECT_EQ(vxi11_link_lock(holder, 0), VXI11_OK);
}

}  // namespace
}  // namespace gw::test
