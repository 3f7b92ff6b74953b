// Discovery against the simulated unit's portmapper, asked by unicast on
// loopback (the broadcast itself is exercised inside network namespaces).
#include <chrono>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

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
  ASSERT_EQ(vxi11_find_server(0, name), 1);
  EXPECT_EQ(std::string(name, sizeof name),
            std::string("127.0.0.1\0", 10) + std::string(90, ' '));
  // No second server: the fetch fails and leaves the buffer.
  EXPECT_EQ(vxi11_find_server(1, name), -1);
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
  EXPECT_EQ(vxi11_find_server(0, name), 0);
  // The search lasts its deadline (300 ms here), not much more.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(1300));
  EXPECT_EQ(std::string(name, sizeof name), blanks());
}

// The search asks again through its window under one xid: a unit that
// lost the call (a fault "once") loses its retransmissions with it, and
// the next search, a new call, finds the unit.
TEST_F(DiscoveryTest, ACallLostWithItsRetransmissionsIsOneSearchLost) {
  SetUp({"--fault", "portmap=noanswer,once"});
  if (HasFatalFailure() || IsSkipped()) return;
  char name[VXI11_NAME_LEN];
  EXPECT_EQ(vxi11_find_server(0, name), 0);
  EXPECT_EQ(vxi11_find_server(0, name), 1);
}

TEST_F(DiscoveryTest, UndecodableAnswerIsNotAServer) {
  SetUp({"--fault", "portmap=malformed"});
  if (HasFatalFailure() || IsSkipped()) return;
  char name[VXI11_NAME_LEN];
  std::memset(name, ' ', sizeof name);
  EXPECT_EQ(vxi11_find_server(0, name), 0);
  EXPECT_EQ(std::string(name, sizeof name), blanks());
}

TEST_F(DiscoveryTest, FailedSearchLeavesNoServerToFetch) {
  SetUp({});
  if (HasFatalFailure() || IsSkipped()) return;
  char name[VXI11_NAME_LEN];
  ASSERT_EQ(vxi11_find_server(0, name), 1);
  vxi11_test_options options{};
  options.portmapper_port = static_cast<uint16_t>(unit_->portmapPort());
  options.discovery_ms = 200;
  options.discovery_target = "not-an-address";
  vxi11_set_test_options(&options);
  EXPECT_EQ(vxi11_find_server(0, name), -1);
  // The server of the search before is gone with the failed search.
  std::memset(name, ' ', sizeof name);
  EXPECT_EQ(vxi11_find_server(1, name), -1);
  EXPECT_EQ(std::string(name, sizeof name), blanks());
}

// The probe asks one address whether its unit is back, without a link.
TEST_F(DiscoveryTest, AProbeAnswersAsSoonAsTheUnitDoesAndOnlyThen) {
  SetUp({"--reboot-seconds", "1"});
  if (HasFatalFailure() || IsSkipped()) return;
  const auto took = [](auto&& call) {
    const auto start = std::chrono::steady_clock::now();
    const int status = call();
    return std::make_pair(status, std::chrono::steady_clock::now() - start);
  };
  // Here: at once, well inside its wait.
  auto [status, elapsed] = took([] { return vxi11_probe(kUnit, 5000); });
  EXPECT_EQ(status, VXI11_OK);
  EXPECT_LT(elapsed, std::chrono::milliseconds(4000));

  // Rebooting: the probe waits for the unit, and a link follows its yes.
  linkUnit();
  ASSERT_EQ(vxi11_reboot(), VXI11_OK);
  vxi11_disconnect();
  std::tie(status, elapsed) = took([] { return vxi11_probe(kUnit, 8000); });
  EXPECT_EQ(status, VXI11_OK);
  EXPECT_EQ(query(linkUnit(), "DIAG:IDN?"), kIdentity);

  // Gone: nobody on the port, and the host says so; no answer comes.
  vxi11_disconnect();
  ASSERT_TRUE(unit_->stop());
  std::tie(status, elapsed) = took([] { return vxi11_probe(kUnit, 300); });
  EXPECT_EQ(status, VXI11_E_TIMEOUT);
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1300));
}

// A unit that comes back from its reboot while a search runs is found by
// that search, not only by the next one.
TEST_F(DiscoveryTest, AUnitBackWhileTheSearchRunsIsFoundByIt) {
  SetUp({"--reboot-seconds", "0.5"});
  if (HasFatalFailure() || IsSkipped()) return;
  vxi11_test_options options{};
  options.portmapper_port = static_cast<uint16_t>(unit_->portmapPort());
  options.io_timeout_ms = 800;
  options.discovery_ms = 2500;
  options.discovery_target = kUnit;
  vxi11_set_test_options(&options);
  linkUnit();
  ASSERT_EQ(vxi11_reboot(), VXI11_OK);
  vxi11_disconnect();
  // Away: its portmapper no longer answers.
  const auto away = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (vxi11_probe(kUnit, 20) == VXI11_OK)
    ASSERT_LT(std::chrono::steady_clock::now(), away) << "never went away";
  char name[VXI11_NAME_LEN];
  std::memset(name, ' ', sizeof name);
  EXPECT_EQ(vxi11_find_server(0, name), 1);
  EXPECT_EQ(std::string(name, 10), std::string("127.0.0.1\0", 10));
}

TEST_F(DiscoveryTest, AProbeThatIsNotAnsweredEndsAtItsWait) {
  SetUp({"--fault", "portmap=noanswer"});
  if (HasFatalFailure() || IsSkipped()) return;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vxi11_probe(kUnit, 300), VXI11_E_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(1300));
}

TEST(Probe, RefusesWhatItWouldHaveToLookUpOrWaitOnTooLong) {
  for (const char* address : {static_cast<const char*>(nullptr), "",
                              "localhost", "127.0.0.1 ", "256.0.0.1", "::1"})
    EXPECT_EQ(vxi11_probe(address, 100), VXI11_E_BAD_ARGUMENT)
        << (address ? address : "NULL");
  EXPECT_EQ(vxi11_probe("127.0.0.1", -1), VXI11_E_BAD_ARGUMENT);
  EXPECT_EQ(vxi11_probe("127.0.0.1", VXI11_PROBE_MAX_MS + 1),
            VXI11_E_BAD_ARGUMENT);
}

}  // namespace
}  // namespace gw::test
