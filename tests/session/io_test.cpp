// The session API's device calls on links of one context to one fake
// gateway, and many threads on many links sharing its connection.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/session/session_fixture.h"
#include "tests/support/counts.h"

namespace gw::test {
namespace {

using Io = OnFakeGateway;

TEST_F(Io, EachLinkGetsItsOwnDevicesReply) {
  start();
  vxi11_link* a = open("gpib0,3");
  vxi11_link* b = open("gpib0,4,7");
  ASSERT_TRUE(a && b);
  std::string reply;
  ASSERT_EQ(exchange(a, "*IDN?", reply), VXI11_OK);
  EXPECT_EQ(reply, "gpib0,3:*IDN?");
  ASSERT_EQ(exchange(b, "MEAS?", reply), VXI11_OK);
  EXPECT_EQ(reply, "gpib0,4,7:MEAS?");
  // Both links on one connection: one create_link each, no second
  // portmapper look-up made a second channel.
  EXPECT_EQ(unit_->calls("create_link"), 2);
}

TEST_F(Io, AReadEndsWithItsReason) {
  start();
  vxi11_link* link = open("gpib0,5");
  ASSERT_TRUE(link);
  int32_t written = 0;
  ASSERT_EQ(vxi11_link_write(link, "0123456789", 10, 1, &written), VXI11_OK);
  EXPECT_EQ(written, 10);
  // "gpib0,5:0123456789" is 18 bytes: a buffer of 8 fills (REQCNT) twice,
  // then the last two end the message.
  std::string got;
  int32_t reasons[3] = {};
  for (int32_t& reason : reasons) {
    char buffer[8];
    int32_t count = 0;
    ASSERT_EQ(vxi11_link_read(link, buffer, sizeof buffer, &count, &reason),
              VXI11_OK);
    got.append(buffer, static_cast<std::size_t>(count));
  }
  EXPECT_EQ(got, "gpib0,5:0123456789");
  EXPECT_EQ(reasons[0], VXI11_REASON_REQCNT);
  EXPECT_EQ(reasons[1], VXI11_REASON_REQCNT);
  EXPECT_EQ(reasons[2], VXI11_REASON_END);
}

TEST_F(Io, TheSmallCallsReachTheDevice) {
  start();
  vxi11_link* link = open("gpib0,9");
  ASSERT_TRUE(link);
  uint8_t stb = 0;
  EXPECT_EQ(vxi11_link_readstb(link, &stb), VXI11_OK);
  EXPECT_EQ(stb & 0x40, 0x40);
  EXPECT_EQ(vxi11_link_trigger(link), VXI11_OK);
  EXPECT_EQ(vxi11_link_clear(link), VXI11_OK);
  EXPECT_EQ(vxi11_link_remote(link), VXI11_OK);
  EXPECT_EQ(vxi11_link_local(link), VXI11_OK);
  for (const char* proc : {"device_readstb", "device_trigger", "device_clear",
                           "device_remote", "device_local"})
    EXPECT_EQ(unit_->calls(proc), 1) << proc;
}

TEST_F(Io, ClosingTheContextEndsEveryLink) {
  start();
  for (int pad = 1; pad <= 3; ++pad)
    ASSERT_TRUE(open("gpib0," + std::to_string(pad)));
  EXPECT_EQ(unit_->openLinks(), 3);
  ASSERT_EQ(vxi11_context_free(context_), VXI11_OK);
  context_ = nullptr;
  EXPECT_EQ(unit_->calls("destroy_link"), 3);
}

TEST_F(Io, ArgumentsAreCheckedBeforeAnythingIsSent) {
  start();
  vxi11_link* link = nullptr;
  EXPECT_EQ(
      vxi11_link_open(context_, "TCPIP::127.0.0.1::gpib0,31::INSTR", 0, &link),
      VXI11_E_RESOURCE);
  EXPECT_EQ(vxi11_link_open(context_, resource("gpib0,1").c_str(), 0x40, &link),
            VXI11_E_BAD_ARGUMENT);
  EXPECT_EQ(link, nullptr);
  EXPECT_EQ(unit_->calls("create_link"), 0);
  vxi11_link* open1 = open("gpib0,1");
  ASSERT_TRUE(open1);
  EXPECT_EQ(vxi11_link_set(open1, VXI11_LINK_TERMCHAR, 256),
            VXI11_E_BAD_ARGUMENT);
  EXPECT_EQ(vxi11_link_set(open1, VXI11_LINK_IO_TIMEOUT_MS, 0),
            VXI11_E_BAD_ARGUMENT);
  EXPECT_EQ(vxi11_link_enable_srq(open1, 1, "x", 41), VXI11_E_BAD_ARGUMENT);
  EXPECT_EQ(vxi11_link_write(nullptr, "x", 1, 1, nullptr),
            VXI11_E_UNKNOWN_LINK);
}

// N threads, each with M links of its own, all on one connection, each
// exchange a message that only its own link can echo: a reply that went
// to another link's call shows.
struct Crowd {
  int threads;
  int linksEach;
  int rounds;
  int flags;
};

void PrintTo(const Crowd& c, std::ostream* out) {
  *out << c.threads << "x" << c.linksEach << (c.flags ? " own" : " shared");
}

class Threads : public OnFakeGateway,
                public ::testing::WithParamInterface<Crowd> {};

TEST_P(Threads, EveryReplyComesToItsOwnLink) {
  const Crowd c = GetParam();
  start();
  std::atomic<int> wrong{0}, failed{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < c.threads; ++t)
    threads.emplace_back([&, t] {
      std::vector<vxi11_link*> links;
      for (int m = 0; m < c.linksEach; ++m) {
        const std::string device =
            "gpib0," + std::to_string(t) + "," + std::to_string(m);
        vxi11_link* link = nullptr;
        if (vxi11_link_open(context_, resource(device).c_str(), c.flags,
                            &link) != VXI11_OK) {
          ++failed;
          return;
        }
        links.push_back(link);
      }
      for (int r = 0; r < c.rounds; ++r)
        for (int m = 0; m < c.linksEach; ++m) {
          const std::string message = "T" + std::to_string(t) + "L" +
                                      std::to_string(m) + "#" +
                                      std::to_string(r);
          std::string reply;
          if (exchange(links[static_cast<std::size_t>(m)], message, reply) !=
              VXI11_OK) {
            ++failed;
            continue;
          }
          const std::string want = "gpib0," + std::to_string(t) + "," +
                                   std::to_string(m) + ":" + message;
          if (reply != want) ++wrong;
          ++done;
        }
      for (vxi11_link* link : links)
        if (vxi11_link_close(link) != VXI11_OK) ++failed;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(done.load(), c.threads * c.linksEach * c.rounds);
  expectNothingLost(wrong.load() == 0, "replies on the wrong link");
  EXPECT_EQ(unit_->openLinks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, Threads,
    ::testing::Values(Crowd{1, 1, 20, 0}, Crowd{8, 4, 10, 0},
                      Crowd{16, 2, 10, 0},
                      Crowd{4, 2, 10, VXI11_OPEN_OWN_CHANNEL}));

// Threads that share one link take turns: each write and the read of its
// reply are one call, so no thread reads another's reply.
TEST_F(Io, ThreadsSharingALinkTakeTurns) {
  start();
  vxi11_link* link = open("gpib0,20");
  ASSERT_TRUE(link);
  constexpr int kThreads = 8, kRounds = 20;
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const std::string message =
            "T" + std::to_string(t) + "#" + std::to_string(r);
        std::string reply;
        if (exchange(link, message, reply) != VXI11_OK)
          ++failed;
        else if (reply != "gpib0,20:" + message)
          ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  expectNothingLost(wrong.load() == 0, "replies to another thread's message");
  EXPECT_EQ(unit_->calls("device_write"), kThreads * kRounds);
}

// A silent device on one link holds up no other link of the connection:
// its read waits for the unit while the other thread's exchanges go on.
TEST_F(Io, ASilentLinkDoesNotHoldUpTheOthers) {
  FakeGateway::Setup setup;
  setup.silentReads = {"gpib0,1"};
  start(setup);
  vxi11_link* silent = open("gpib0,1");
  vxi11_link* busy = open("gpib0,2");
  ASSERT_TRUE(silent && busy);
  ASSERT_EQ(vxi11_link_set(silent, VXI11_LINK_IO_TIMEOUT_MS, 3000), VXI11_OK);
  std::thread reader([&] {
    char buffer[16];
    int32_t count = 0;
    EXPECT_EQ(vxi11_link_read(silent, buffer, sizeof buffer, &count, nullptr),
              VXI11_IO_TIMEOUT);
  });
  const auto start = Clock::now();
  for (int i = 0; i < 20; ++i) {
    std::string reply;
    ASSERT_EQ(exchange(busy, "MEAS?", reply), VXI11_OK);
    EXPECT_EQ(reply, "gpib0,2:MEAS?");
  }
  // Twenty exchanges within the bound of one: none waited on the silent
  // read.
  expectWithinBound(Clock::now() - start,
                    std::chrono::milliseconds(2 * kIoMs + VXI11_CALL_MARGIN_MS),
                    "exchanges beside a silent read");
  reader.join();
}

}  // namespace
}  // namespace gw::test
