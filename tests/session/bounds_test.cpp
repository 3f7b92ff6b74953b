// Each call of the session API against a unit that takes the call and
// never answers: it ends with the library's time-out within the bound that
// vxi11_session.h states for it.
#include <functional>
#include <string>
#include <thread>

#include "tests/session/session_fixture.h"
#include "tests/support/counts.h"
#include "tests/support/poll.h"

namespace gw::test {
namespace {

constexpr int kLockWaitMs = 200;  // L of the link
constexpr int kWaitMs = 300;      // W of vxi11_link_lock

struct Call {
  const char* name;
  std::function<int(vxi11_link*)> run;
  int boundMs;  // with T = kIoMs, L = kLockWaitMs, M the margin
};

void PrintTo(const Call& c, std::ostream* out) { *out << c.name; }

constexpr int kT = OnFakeGateway::kIoMs;
constexpr int kM = VXI11_CALL_MARGIN_MS;
constexpr int kExchange = kLockWaitMs + kT + kM;

class MuteUnit : public OnFakeGateway,
                 public ::testing::WithParamInterface<Call> {};

TEST_P(MuteUnit, TheCallEndsWithinItsBound) {
  const Call& c = GetParam();
  FakeGateway::Setup setup;
  setup.mute = true;
  start(setup);
  vxi11_link* link =
      open(std::string(c.name).rfind("bus", 0) == 0 ? "gpib0" : "gpib0,4");
  ASSERT_TRUE(link);
  ASSERT_EQ(vxi11_link_set(link, VXI11_LINK_LOCK_WAIT_MS, kLockWaitMs),
            VXI11_OK);
  const auto began = Clock::now();
  EXPECT_EQ(c.run(link), VXI11_E_TIMEOUT);
  expectWithinBound(Clock::now() - began, std::chrono::milliseconds(c.boundMs),
                    c.name);
  EXPECT_GE(unit_->calls("unanswered"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, MuteUnit,
    ::testing::Values(
        Call{"write",
             [](vxi11_link* l) {
               return vxi11_link_write(l, "X", 1, 1, nullptr);
             },
             kExchange},
        Call{"read",
             [](vxi11_link* l) {
               char b[8];
               int32_t n = 0;
               return vxi11_link_read(l, b, sizeof b, &n, nullptr);
             },
             kExchange},
        Call{"query",
             [](vxi11_link* l) {
               char b[8];
               int32_t n = 0;
               return vxi11_link_query(l, "X?", b, sizeof b, &n, nullptr);
             },
             2 * (kLockWaitMs + kT) + kM},
        Call{"readstb",
             [](vxi11_link* l) {
               uint8_t stb = 0;
               return vxi11_link_readstb(l, &stb);
             },
             kExchange},
        Call{"trigger", vxi11_link_trigger, kExchange},
        Call{"clear", vxi11_link_clear, kExchange},
        Call{"remote", vxi11_link_remote, kExchange},
        Call{"local", vxi11_link_local, kExchange},
        Call{"lock", [](vxi11_link* l) { return vxi11_link_lock(l, kWaitMs); },
             kWaitMs + kT + kM},
        Call{"unlock", vxi11_link_unlock, kExchange},
        Call{"enable_srq",
             [](vxi11_link* l) { return vxi11_link_enable_srq(l, 1, "h", 1); },
             kExchange},
        Call{"bus_ifc", vxi11_bus_ifc, kExchange},
        Call{"bus_status",
             [](vxi11_link* l) {
               int32_t v = 0;
               return vxi11_bus_status(l, VXI11_BUS_SRQ, &v);
             },
             kExchange},
        Call{"bus_find_listeners",
             [](vxi11_link* l) {
               int32_t found[4];
               int32_t n = 0;
               return vxi11_bus_find_listeners(l, found, 4, &n);
             },
             kExchange}),
    [](const auto& info) { return std::string(info.param.name); });

// A second thread on a link whose call the unit never answers waits its
// turn within its own bound, and gives the time-out when it runs out.
TEST_F(MuteUnit, ACallerQueuedBehindAStuckCallKeepsItsBound) {
  FakeGateway::Setup setup;
  setup.mute = true;
  start(setup);
  vxi11_link* link = open("gpib0,4");
  ASSERT_TRUE(link);
  ASSERT_EQ(vxi11_link_set(link, VXI11_LINK_IO_TIMEOUT_MS, 3000), VXI11_OK);
  std::thread stuck([&] { vxi11_link_trigger(link); });
  // Queued behind it with a shorter time-out of its own.
  ASSERT_TRUE(pollUntil([&] { return unit_->calls("unanswered") == 1; },
                        std::chrono::seconds(5)));
  ASSERT_EQ(vxi11_link_set(link, VXI11_LINK_IO_TIMEOUT_MS, kT), VXI11_OK);
  const auto began = Clock::now();
  EXPECT_EQ(vxi11_link_clear(link), VXI11_E_TIMEOUT);
  expectWithinBound(Clock::now() - began, std::chrono::milliseconds(kT + kM),
                    "a call queued behind a stuck one");
  stuck.join();
}

}  // namespace
}  // namespace gw::test
