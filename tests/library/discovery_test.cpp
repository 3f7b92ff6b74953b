// Discovery against the simulated unit's portmapper, asked by unicast on
// loopback (the broadcast itself is exercised inside network namespaces).
#include <chrono>
#include <cstring>
#include <string>

#include "tests/library/unit_fixture.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

class DiscoveryTest : public OnSimUnit {
 protected:
  void SetUp() override {}
  void SetUp(const std::vector<std::string>& options) { startUnit(options); }
  std::string blanks() const { return std::string(VXI11_NAME_LEN, ' '); }
};

TEST_F(DiscoveryTest, FindsTheUnitAndWritesItsAddressAndOneNul) {
  SetUp({});
  if (HasFatalFailure() || IsSkipped()) return;
  char name[VXI11_NAME_LEN];
  std::memset(name, ' ', sizeof name);
  ASSERT_EQ(findVXIserver(0, name), 1);
  EXPECT_EQ(std::string(name, sizeof name),
            std::string("127.0.0.1\0", 10) + std::string(90, ' '));
  // No second server: the fetch fails and leaves the buffer.
  EXPECT_EQ(findVXIserver(1, name), -1);
  EXPECT_EQ(std::string(name, 10), std::string("127.0.0.1\0", 10));
  // And the address found links.
  EXPECT_EQ(query(linkUnit(), "DIAG:IDN?"), kIdentity);
}

TEST_F(DiscoveryTest, NoAnswerWithinTheDeadlineIsNoServer) {
  SetUp({"--fault", "portmap=noanswer"});
  if (HasFatalFailure() || IsSkipped()) return;
  char name[VXI11_NAME_LEN];
  std::memset(name, ' ', sizeof name);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(findVXIserver(0, name), 0);
  // The search lasts its deadline (300 ms here), not much more.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(1300));
  EXPECT_EQ(std::string(name, sizeof name), blanks());
}

TEST_F(DiscoveryTest, UndecodableAnswerIsNotAServer) {
  SetUp({"--fault", "portmap=malformed"});
  if (HasFatalFailure() || IsSkipped()) return;
  char name[VXI11_NAME_LEN];
  std::memset(name, ' ', sizeof name);
  EXPECT_EQ(findVXIserver(0, name), 0);
  EXPECT_EQ(std::string(name, sizeof name), blanks());
}

TEST_F(DiscoveryTest, FailedSearchLeavesNoServerToFetch) {
  SetUp({});
  if (HasFatalFailure() || IsSkipped()) return;
  char name[VXI11_NAME_LEN];
  ASSERT_EQ(findVXIserver(0, name), 1);
  vxi11_test_options options{};
  options.portmapper_port = static_cast<uint16_t>(unit_->portmapPort());
  options.discovery_ms = 200;
  options.discovery_target = "not-an-address";
  vxi11_set_test_options(&options);
  EXPECT_EQ(findVXIserver(0, name), -1);
  // The server of the search before is gone with the failed search.
  std::memset(name, ' ', sizeof name);
  EXPECT_EQ(findVXIserver(1, name), -1);
  EXPECT_EQ(std::string(name, sizeof name), blanks());
}

}  // namespace
}  // namespace gw::test
