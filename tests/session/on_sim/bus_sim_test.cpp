// The session API against gateway-sim's GPIB bus on loopback: instruments
// by address, device locks between two links, an abort of a read or a
// write that the unit holds, service requests raised by an instrument's
// status, and the gateway's bus commands.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "tests/support/poll.h"
#include "tests/support/sim_unit.h"
#include "vxi11/vxi11_session.h"

namespace gw::test {
namespace {

// The I/O time-out SetUp puts on the context; the abort test replaces it on its own link with
// kLongMs.
constexpr int kIoMs = 2000;
// A blocked call's own time-out, long beside everything else here, so it
// can only end early by an abort.
constexpr int kLongMs = 9000;
// Bounds each wait for the unit's state or for an expected service request. At 5 s it stays under
// kLongMs, so a poll gives up before a blocked call would run out by itself.
constexpr auto kLimit = std::chrono::seconds(5);

// Each test gets its own simulator and context. The simulator is a member, so it is up before
// SetUp and outlives TearDown, where freeing the context can still reach it.
class OnSimBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp skips the test body but not TearDown, which is why TearDown checks
    // the context for null.
    ASSERT_TRUE(sim_.ready());
    ASSERT_EQ(vxi11_context_new(&context_), VXI11_OK);
    // A resource string names the host but no port, so the simulator's portmapper port has to be
    // on the context before the first open.
    ASSERT_EQ(vxi11_context_set(context_, VXI11_CONTEXT_PORTMAPPER_PORT,
                                sim_.portmapPort()),
              VXI11_OK);
    ASSERT_EQ(vxi11_context_set(context_, VXI11_CONTEXT_IO_TIMEOUT_MS, kIoMs),
              VXI11_OK);
  }
  void TearDown() override {
    if (context_ != nullptr) {
      EXPECT_EQ(vxi11_context_free(context_), VXI11_OK);
    }
  }
  static std::string resource(const std::string& device) {
    return "TCPIP::127.0.0.1::" + device + "::INSTR";
  }
  // Hands back the status for tests that expect an open to be refused; the overload below expects
  // success.
  int open(const std::string& device, vxi11_link** link, int flags = 0) {
    return vxi11_link_open(context_, resource(device).c_str(), flags, link);
  }
  vxi11_link* open(const std::string& device, int flags = 0) {
    vxi11_link* link = nullptr;
    const int status = open(device, &link, flags);
    // EXPECT records the failure and carries on, so callers still check the returned link before
    // they use it.
    EXPECT_EQ(status, VXI11_OK) << device << ": " << vxi11_status_text(status);
    return link;
  }
  static int query(vxi11_link* link, const char* message, std::string& reply) {
    char buffer[256];
    int32_t count = 0;
    const int status =
        vxi11_link_query(link, message, buffer, sizeof buffer, &count, nullptr);
    // The text is cut by the count, not by a terminator. The count starts at 0, so a query that
    // fails without setting it gives an empty reply.
    reply.assign(buffer, static_cast<std::size_t>(count));
    return status;
  }
  static int send(vxi11_link* link, const char* message) {
    return vxi11_link_write(
        link, message, static_cast<int32_t>(std::strlen(message)), 1, nullptr);
  }
  // A call of `device` is at the unit, unanswered.
  bool waitsAtTheUnit(const std::string& device) {
    // A blocked call runs on another thread, and only the unit's own state tells that it has
    // arrived. Acting before that could release or abort a call that had not begun to wait.
    return pollUntil(
        [&] {
          return sim_.stateValue("waiting_links").find(":" + device) !=
                 std::string::npos;
        },
        kLimit);
  }

  // The address stands before the equals sign and the *IDN? answer after it. The instrument at 7
  // is silent: it accepts a message, but a read of its reply stays at the unit.
  SimUnit sim_{{"--instrument", "22=ACME,DMM-1,123,1.0", "--instrument",
                "5,2=ACME,SRC-2,77,2.1", "--instrument",
                "7=ACME,PROBE,9,1.0;silent"}};
  vxi11_context* context_ = nullptr;
};

struct IdentityCase {
  const char* name;
  const char* device;
  int openStatus;
  const char* identity;  // *IDN?'s answer, when open
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const IdentityCase& c, std::ostream* out) { *out << c.name; }

class Identity : public OnSimBus,
                 public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(Identity, ByAddress) {
  const IdentityCase& c = GetParam();
  vxi11_link* link = nullptr;
  ASSERT_EQ(open(c.device, &link), c.openStatus);
  // Refused cases must leave here: their identity is null, and a std::string cannot be built from
  // a null pointer.
  if (c.openStatus != VXI11_OK) {
    EXPECT_EQ(link, nullptr);
    return;
  }
  std::string reply;
  EXPECT_EQ(query(link, "*IDN?\n", reply), VXI11_OK);
  EXPECT_EQ(reply, std::string(c.identity) + "\n");
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// hold no spaces. Address 5,3 is refused although 5,2 exists: the secondary address has to match
// as well.
INSTANTIATE_TEST_SUITE_P(
    Sim, Identity,
    ::testing::Values(
        IdentityCase{"Primary", "gpib0,22", VXI11_OK, "ACME,DMM-1,123,1.0"},
        IdentityCase{"Secondary", "gpib0,5,2", VXI11_OK, "ACME,SRC-2,77,2.1"},
        IdentityCase{"NobodyThere", "gpib0,4", VXI11_DEVICE_NOT_ACCESSIBLE,
                     nullptr},
        IdentityCase{"NobodyAtThatSecondary", "gpib0,5,3",
                     VXI11_DEVICE_NOT_ACCESSIBLE, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnSimBus, ALockedInstrumentRefusesOtherLinksUntilUnlocked) {
  vxi11_link* a = open("gpib0,22");
  // On a channel of its own, b shows that the lock holds between connections too.
  vxi11_link* b = open("gpib0,22", VXI11_OPEN_OWN_CHANNEL);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(vxi11_link_lock(a, 0), VXI11_OK);
  EXPECT_EQ(vxi11_link_lock(b, 0), VXI11_DEVICE_LOCKED);
  // No lock wait is set on b, so the write is refused at once instead of being held.
  EXPECT_EQ(send(b, "*CLS\n"), VXI11_DEVICE_LOCKED);
  std::string reply;
  EXPECT_EQ(query(a, "*IDN?\n", reply), VXI11_OK);
  EXPECT_EQ(vxi11_link_unlock(b), VXI11_NO_LOCK_HELD);
  ASSERT_EQ(vxi11_link_unlock(a), VXI11_OK);
  EXPECT_EQ(vxi11_link_lock(b, 0), VXI11_OK);
  EXPECT_EQ(vxi11_link_unlock(b), VXI11_OK);
}

TEST_F(OnSimBus, AWaitForALockEndsWhenItsHolderLetsItGo) {
  vxi11_link* a = open("gpib0,22");
  vxi11_link* b = open("gpib0,22", VXI11_OPEN_OWN_CHANNEL);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(vxi11_link_lock(a, 0), VXI11_OK);
  auto waiting = std::async(std::launch::async,
                            [&] { return vxi11_link_lock(b, kLongMs); });
  // The holder may close only after b's request is seen waiting; otherwise b could find the lock
  // free and the test would pass without any wait.
  ASSERT_TRUE(waitsAtTheUnit("gpib0,22"));
  // Closing the link lets its lock go too.
  ASSERT_EQ(vxi11_link_close(a), VXI11_OK);
  EXPECT_EQ(waiting.get(), VXI11_OK);
  EXPECT_EQ(vxi11_link_unlock(b), VXI11_OK);
}

struct AbortCase {
  const char* name;
  bool write;  // a write waiting for another link's lock, else a read
};

void PrintTo(const AbortCase& c, std::ostream* out) { *out << c.name; }

class AbortOnSim : public OnSimBus,
                   public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortOnSim, EndsTheCallTheUnitHolds) {
  const AbortCase& c = GetParam();
  // The write needs an instrument that answers, since the lock alone must hold it up; the read
  // needs the silent one.
  const char* device = c.write ? "gpib0,22" : "gpib0,7";
  vxi11_link* holder = open(device, VXI11_OPEN_OWN_CHANNEL);
  vxi11_link* link = open(device);
  ASSERT_TRUE(holder && link);
  ASSERT_EQ(vxi11_link_set(link, VXI11_LINK_IO_TIMEOUT_MS, kLongMs), VXI11_OK);
  if (c.write) {
    ASSERT_EQ(vxi11_link_lock(holder, 0), VXI11_OK);
    // Without a lock wait the write would come back at once with VXI11_DEVICE_LOCKED and leave
    // nothing to abort.
    ASSERT_EQ(vxi11_link_set(link, VXI11_LINK_LOCK_WAIT_MS, kLongMs), VXI11_OK);
  } else {
    ASSERT_EQ(send(link, "*IDN?\n"), VXI11_OK);
  }
  auto blocked = std::async(std::launch::async, [&] {
    char buffer[64];
    int32_t count = 0;
    return c.write
               ? send(link, "*CLS\n")
               : vxi11_link_read(link, buffer, sizeof buffer, &count, nullptr);
  });
  ASSERT_TRUE(waitsAtTheUnit(device));
  EXPECT_EQ(vxi11_link_abort(link), VXI11_OK);
  EXPECT_EQ(blocked.get(), VXI11_ABORT);
  // The link goes on.
  if (c.write) {
    // The lock goes first, so that the status read below cannot run into it.
    ASSERT_EQ(vxi11_link_unlock(holder), VXI11_OK);
  }
  uint8_t stb = 0;
  EXPECT_EQ(vxi11_link_readstb(link, &stb), VXI11_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, AbortOnSim,
    ::testing::Values(AbortCase{"ReadOfASilentInstrument", false},
                      AbortCase{"WriteWaitingForALock", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes service requests until one has come or the limit passes.
int32_t takeSrqs(vxi11_link* link, std::chrono::milliseconds limit) {
  // A time-out and any other failure both come out as 0, so a caller comparing with 1 notices
  // either.
  int32_t count = 0;
  const int status =
      vxi11_link_wait_srq(link, static_cast<int32_t>(limit.count()), &count);
  return status == VXI11_OK ? count : 0;
}

TEST_F(OnSimBus, AnInstrumentsServiceRequestReachesItsLinkOnlyWhileEnabled) {
  vxi11_link* dmm = open("gpib0,22");
  vxi11_link* src = open("gpib0,5,2");
  ASSERT_TRUE(dmm && src);
  ASSERT_EQ(vxi11_link_enable_srq(dmm, 1, "dmm", 3), VXI11_OK);
  ASSERT_EQ(vxi11_link_enable_srq(src, 1, "src", 3), VXI11_OK);
  // A waiting response (MAV) requests service.
  ASSERT_EQ(send(dmm, "*SRE 16\n"), VXI11_OK);
  // The mask 16 is bit 4, MAV. It is set before this query, so the waiting answer is what raises
  // the request.
  ASSERT_EQ(send(dmm, "*IDN?\n"), VXI11_OK);
  EXPECT_EQ(takeSrqs(dmm, kLimit), 1);
  int32_t none = -1;
  // A wait of 0 only looks: the request of dmm must not have been counted for src.
  EXPECT_EQ(vxi11_link_wait_srq(src, 0, &none), VXI11_E_TIMEOUT);
  uint8_t stb = 0;
  ASSERT_EQ(vxi11_link_readstb(dmm, &stb), VXI11_OK);
  EXPECT_EQ(stb & 0x50, 0x50) << "RQS and MAV";
  std::string reply;
  char buffer[64];
  int32_t count = 0;
  // Reading the answer clears MAV. Were it left set, the next query would bring no new change of
  // the bit, and the silence checked below would prove nothing.
  ASSERT_EQ(vxi11_link_read(dmm, buffer, sizeof buffer, &count, nullptr),
            VXI11_OK);
  // Disabled, the next one is not delivered.
  ASSERT_EQ(vxi11_link_enable_srq(dmm, 0, nullptr, 0), VXI11_OK);
  ASSERT_EQ(send(dmm, "*IDN?\n"), VXI11_OK);
  EXPECT_EQ(vxi11_link_wait_srq(dmm, 300, &none), VXI11_E_TIMEOUT);
  // Another link of the channel still gets its own.
  ASSERT_EQ(send(src, "*SRE 32;*ESE 1;*OPC\n"), VXI11_OK);
  // *OPC sets bit 0 of the event register, *ESE 1 passes that bit on to summary bit 5, and *SRE 32
  // lets bit 5 request service.
  EXPECT_EQ(takeSrqs(src, kLimit), 1);
}

TEST_F(OnSimBus, TheBusCommandsOfTheGateway) {
  vxi11_link* bus = open("gpib0");
  vxi11_link* dmm = open("gpib0,22");
  ASSERT_TRUE(bus && dmm);
  // Primary addresses run from 0 to 30, so 31 entries hold even a full bus.
  int32_t listeners[31] = {};
  int32_t found = 0;
  ASSERT_EQ(vxi11_bus_find_listeners(bus, listeners, 31, &found), VXI11_OK);
  // The instrument at 5,2 listens only once its secondary address follows
  // its primary one, which a scan of primary addresses never sends.
  EXPECT_EQ(std::vector<int32_t>(listeners, listeners + found),
            (std::vector<int32_t>{7, 22}));
  int32_t value = -1;
  ASSERT_EQ(vxi11_bus_status(bus, VXI11_BUS_ADDRESS, &value), VXI11_OK);
  EXPECT_EQ(value, 0);
  // No instrument here sits at 3, so the gateway's new address clashes with none.
  ASSERT_EQ(vxi11_bus_address(bus, 3), VXI11_OK);
  ASSERT_EQ(vxi11_bus_status(bus, VXI11_BUS_ADDRESS, &value), VXI11_OK);
  EXPECT_EQ(value, 3);
  ASSERT_EQ(vxi11_bus_ren(bus, 1), VXI11_OK);
  ASSERT_EQ(vxi11_bus_status(bus, VXI11_BUS_REMOTE, &value), VXI11_OK);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(vxi11_bus_status(bus, VXI11_BUS_SYSTEM_CONTROLLER, &value),
            VXI11_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(vxi11_bus_ifc(bus), VXI11_OK);
  // Device clear of the instrument at 22, by command bytes: the response
  // it held is dropped.
  ASSERT_EQ(send(dmm, "*IDN?\n"), VXI11_OK);
  // SDC acts only on addressed listeners. The first UNL drops earlier ones, the listen address
  // picks 22 alone, and the last UNL leaves nobody addressed.
  const uint8_t clear[] = {VXI11_GPIB_UNL, VXI11_GPIB_LAG + 22, VXI11_GPIB_SDC,
                           VXI11_GPIB_UNL};
  ASSERT_EQ(vxi11_bus_command(bus, clear, sizeof clear), VXI11_OK);
  // Starting from all ones, the MAV check below can pass only if the call really writes the byte.
  uint8_t stb = 0xFF;
  ASSERT_EQ(vxi11_link_readstb(dmm, &stb), VXI11_OK);
  EXPECT_EQ(stb & 0x10, 0) << "no response waits (MAV)";
  ASSERT_EQ(vxi11_bus_ren(bus, 0), VXI11_OK);
  ASSERT_EQ(vxi11_bus_status(bus, VXI11_BUS_REMOTE, &value), VXI11_OK);
  EXPECT_EQ(value, 0);
}

TEST_F(OnSimBus, AnInstrumentsOwnCalls) {
  vxi11_link* dmm = open("gpib0,22");
  ASSERT_TRUE(dmm);
  EXPECT_EQ(vxi11_link_remote(dmm), VXI11_OK);
  EXPECT_EQ(vxi11_link_trigger(dmm), VXI11_OK);
  EXPECT_EQ(vxi11_link_local(dmm), VXI11_OK);
  ASSERT_EQ(send(dmm, "MEAS?\n"), VXI11_OK);
  // The MEAS? answer is left unread on purpose, so that the clear has a response to drop.
  EXPECT_EQ(vxi11_link_clear(dmm), VXI11_OK);
  uint8_t stb = 0xFF;
  ASSERT_EQ(vxi11_link_readstb(dmm, &stb), VXI11_OK);
  EXPECT_EQ(stb & 0x10, 0) << "the clear dropped the response";
  std::string reply;
  ASSERT_EQ(query(dmm, "MEAS?\n", reply), VXI11_OK);
  EXPECT_EQ(reply, "+1.000000E+00\n");
}

}  // namespace
}  // namespace gw::test
