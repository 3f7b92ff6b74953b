// Service requests over the interrupt channel the library serves: counted
// for a waiting caller or handed to a callback, none while disabled, none
// lost in a flood while the caller's calls go on, and none taken from a
// host that is not the link's unit.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "tests/session/session_fixture.h"
#include "tests/support/counts.h"
#include "tests/support/poll.h"
#include "vxi11/proto/record_stream.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/rpc_channel.h"

namespace gw::test {
namespace {

constexpr char kDevice[] = "gpib0,9";

using Srq = OnFakeGateway;

// Takes service requests until `want` have come or the limit passes.
int takeSrqs(vxi11_link* link, int want, std::chrono::milliseconds limit) {
  int taken = 0;
  const auto deadline = Clock::now() + limit;
  while (taken < want && Clock::now() < deadline) {
    int32_t count = 0;
    if (vxi11_link_wait_srq(link, 100, &count) == VXI11_OK) taken += count;
  }
  return taken;
}

TEST_F(Srq, EnabledTheyAreCountedDisabledNoneCome) {
  start();
  vxi11_link* link = open(kDevice);
  ASSERT_TRUE(link);
  int32_t count = -1;
  EXPECT_EQ(vxi11_link_wait_srq(link, 0, &count), VXI11_E_TIMEOUT);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(vxi11_link_enable_srq(link, 1, "dvm", 3), VXI11_OK);
  EXPECT_TRUE(unit_->interruptChannelOpen());
  ASSERT_EQ(unit_->fireSrq(kDevice, 3), 3u);
  EXPECT_EQ(takeSrqs(link, 3, std::chrono::seconds(5)), 3);
  ASSERT_EQ(vxi11_link_enable_srq(link, 0, nullptr, 0), VXI11_OK);
  EXPECT_EQ(unit_->fireSrq(kDevice, 3), 0u);
  EXPECT_EQ(vxi11_link_wait_srq(link, 200, &count), VXI11_E_TIMEOUT);
  // The channel goes with the connection's last link.
  ASSERT_EQ(vxi11_link_close(link), VXI11_OK);
  EXPECT_EQ(unit_->calls("destroy_intr_chan"), 1);
}

TEST_F(Srq, OneChannelServesTheLinksOfAConnection) {
  start();
  vxi11_link* a = open("gpib0,1");
  vxi11_link* b = open("gpib0,2");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(vxi11_link_enable_srq(a, 1, "a", 1), VXI11_OK);
  ASSERT_EQ(vxi11_link_enable_srq(b, 1, "b", 1), VXI11_OK);
  EXPECT_EQ(unit_->calls("create_intr_chan"), 1);
  // A handle is one link's within a unit.
  vxi11_link* c = open("gpib0,3");
  ASSERT_TRUE(c);
  EXPECT_EQ(vxi11_link_enable_srq(c, 1, "a", 1), VXI11_E_BAD_ARGUMENT);
  ASSERT_EQ(unit_->fireSrq("gpib0,2", 2), 2u);
  EXPECT_EQ(takeSrqs(b, 2, std::chrono::seconds(5)), 2);
  int32_t count = 0;
  EXPECT_EQ(vxi11_link_wait_srq(a, 0, &count), VXI11_E_TIMEOUT);
}

struct Flood {
  const char* name;
  int srqs;
  bool callback;
};

void PrintTo(const Flood& f, std::ostream* out) { *out << f.name; }

class Flooded : public OnFakeGateway,
                public ::testing::WithParamInterface<Flood> {};

// While the unit floods the channel, another link's exchanges keep their
// bound, and every request is counted once the flood is over.
TEST_P(Flooded, NoneLostAndTheCallerIsNotStarved) {
  const Flood& f = GetParam();
  start();
  vxi11_link* link = open(kDevice);
  vxi11_link* busy = open("gpib0,2");
  ASSERT_TRUE(link && busy);
  std::atomic<int> delivered{0};
  if (f.callback) {
    ASSERT_EQ(vxi11_link_on_srq(
                  link,
                  [](vxi11_link*, int32_t count, void* user) {
                    *static_cast<std::atomic<int>*>(user) += count;
                  },
                  &delivered),
              VXI11_OK);
  }
  ASSERT_EQ(vxi11_link_enable_srq(link, 1, "flood", 5), VXI11_OK);
  auto flood = std::async(std::launch::async, [&] {
    return unit_->fireSrq(kDevice, static_cast<std::size_t>(f.srqs));
  });
  int exchanges = 0;
  Clock::duration longest{};
  while (flood.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
         exchanges < 5) {
    const auto began = Clock::now();
    std::string reply;
    ASSERT_EQ(exchange(busy, "MEAS?", reply), VXI11_OK);
    EXPECT_EQ(reply, "gpib0,2:MEAS?");
    longest = std::max(longest, Clock::now() - began);
    ++exchanges;
  }
  expectWithinBound(longest,
                    std::chrono::milliseconds(2 * kIoMs + VXI11_CALL_MARGIN_MS),
                    std::string(f.name) + ": the longest of " +
                        std::to_string(exchanges) + " exchanges in the flood");
  ASSERT_EQ(flood.get(), static_cast<std::size_t>(f.srqs));
  int got = 0;
  if (f.callback) {
    pollUntil([&] { return delivered.load() >= f.srqs; },
              std::chrono::seconds(10));
    got = delivered.load();
  } else {
    got = takeSrqs(link, f.srqs, std::chrono::seconds(10));
  }
  expectNothingLost(got == f.srqs, std::string(f.name) + ": " +
                                       std::to_string(got) + " of " +
                                       std::to_string(f.srqs) + " counted");
  // Taking them leaves none behind.
  int32_t count = 0;
  EXPECT_EQ(vxi11_link_wait_srq(link, 0, &count), VXI11_E_TIMEOUT);
  ASSERT_EQ(vxi11_link_on_srq(link, nullptr, nullptr), VXI11_OK);
}

INSTANTIATE_TEST_SUITE_P(Floods, Flooded,
                         ::testing::Values(Flood{"Waited", 20000, false},
                                           Flood{"Callback", 20000, true}),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// A host that is not the unit connects to the interrupt channel and calls
// with a handle the unit uses: the connection is closed unread and nothing
// is counted.
TEST_F(Srq, AnotherHostIsRefused) {
  start();
  vxi11_link* link = open(kDevice);
  ASSERT_TRUE(link);
  ASSERT_EQ(vxi11_link_enable_srq(link, 1, "dvm", 3), VXI11_OK);
  sockaddr_in target = unit_->interruptTarget();
  ASSERT_NE(target.sin_port, 0);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target),
            0);
  Device_SrqParms p{};
  char handle[] = "dvm";
  p.handle.handle_len = 3;
  p.handle.handle_val = handle;
  std::vector<char> call = vxi11::rpc::encodeCall(
      1, DEVICE_INTR, DEVICE_INTR_VERSION, DEVICE_INTR_SRQ,
      vxi11::proto::xdrProc(xdr_Device_SrqParms), &p, 4);
  vxi11::proto::putRecordMark(call.data(), call.size() - 4);
  send(fd, call.data(), call.size(), MSG_NOSIGNAL);
  // Closed without a reply.
  pollfd pf{fd, POLLIN, 0};
  ASSERT_EQ(poll(&pf, 1, 5000), 1);
  char byte = 0;
  EXPECT_LE(recv(fd, &byte, 1, 0), 0);
  close(fd);
  int32_t count = 0;
  EXPECT_EQ(vxi11_link_wait_srq(link, 200, &count), VXI11_E_TIMEOUT);
  EXPECT_EQ(count, 0);
  // The unit's own requests still come.
  ASSERT_EQ(unit_->fireSrq(kDevice, 1), 1u);
  EXPECT_EQ(takeSrqs(link, 1, std::chrono::seconds(5)), 1);
}

}  // namespace
}  // namespace gw::test
