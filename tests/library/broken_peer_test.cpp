// The library against a unit that misbehaves in ways the simulated unit
// never does: a small in-process server on loopback that links like a unit
// and then answers a write or a read wrongly, or a little at a time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/counts.h"
#include "tests/support/raw_wire.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;

enum class Misdeed {
  EndlessStaleReplies,  // read: replies to other calls, one every 50 ms
  StopsReading,         // write: reads nothing after the link
  HugeFragment,         // read: a fragment longer than any reply, then still
  ReplyPastRequest,     // read: 9000 bytes and END for a 100-byte request
  TrickleWrite,         // write: one byte taken per call, each after 400 ms
  TrickleRead,          // read: one byte without END per call, after 400 ms
  OneByteFlood,         // read: one byte without END per call, at once
  ReadsOnlyLater,       // write: reads nothing until told, then all it can
};

// How long the trickling unit takes over each answer.
constexpr auto kTrickle = std::chrono::milliseconds(400);

// An accepted, successful reply record to `xid` carrying `results`.
Bytes replyRecord(std::uint32_t xid, const Bytes& results) {
  Bytes body;
  for (std::uint32_t w : {xid, 1u, 0u, 0u, 0u, 0u}) putWord(body, w);
  body.insert(body.end(), results.begin(), results.end());
  Bytes out;
  putWord(out, 0x80000000u | static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

class BrokenUnit {
 public:
  explicit BrokenUnit(Misdeed misdeed) : misdeed_(misdeed) {
    portmap_ = listenLoopback(0);
    // A small receive buffer, so a client's write fills it soon.
    core_ = listenLoopback(4096);
    thread_ = std::thread([this] { serve(); });
  }
  ~BrokenUnit() {
    stop_ = true;
    thread_.join();
    for (int fd : {portmap_, core_}) close(fd);
  }
  std::uint16_t portmapPort() const { return portOf(portmap_); }
  // ReadsOnlyLater: reads what still comes, and tells how the connection
  // ended then: 0 for an orderly end, else the errno of the failed read.
  int drainAndTellTheEnd() {
    drain_ = true;
    while (!drained_ && !stop_)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return end_;
  }

 private:
  static int listenLoopback(int receiveBuffer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                 sizeof receiveBuffer);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd, 4);
    return fd;
  }
  static std::uint16_t portOf(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
  }
  bool readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  bool readExactly(int fd, char* out, std::size_t n) {
    for (std::size_t got = 0; got < n;) {
      if (!readable(fd)) return false;
      const ssize_t r = recv(fd, out + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  // One whole call record, false when the client went or we stop.
  bool readRecord(int fd, Bytes& record) {
    record.clear();
    for (;;) {
      char mark[4];
      if (!readExactly(fd, mark, 4)) return false;
      Bytes m(mark, mark + 4);
      const std::uint32_t w = wordAt(m, 0);
      const std::size_t at = record.size();
      record.resize(at + (w & 0x7FFFFFFFu));
      if (!readExactly(fd, record.data() + at, w & 0x7FFFFFFFu)) return false;
      if (w & 0x80000000u) return true;
    }
  }
  int acceptOn(int listenFd) {
    return readable(listenFd) ? accept4(listenFd, nullptr, nullptr, 0) : -1;
  }
  void send(int fd, const Bytes& bytes) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void idle() {
    while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  void serve() {
    // The portmapper: one GETPORT, answered with the core channel's port.
    const int pm = acceptOn(portmap_);
    if (pm < 0) return;
    Bytes call;
    if (readRecord(pm, call))
      send(pm, replyRecord(wordAt(call, 0), words({portOf(core_)})));
    close(pm);
    const int c = acceptOn(core_);
    if (c < 0) return;
    serveCore(c);
    close(c);
  }

  void serveCore(int c) {
    Bytes call;
    while (readRecord(c, call)) {
      const std::uint32_t xid = wordAt(call, 0), proc = wordAt(call, 20);
      if (proc == 10) {  // create_link: lid 0, writes of up to 4 MiB
        send(c, replyRecord(xid, words({0, 0, 0, 4u << 20})));
        if (misdeed_ == Misdeed::StopsReading) return idle();
        if (misdeed_ == Misdeed::ReadsOnlyLater) return drainWhenTold(c);
      } else if (proc == 11 && misdeed_ == Misdeed::TrickleWrite) {
        std::this_thread::sleep_for(kTrickle);
        send(c, replyRecord(xid, words({0, 1})));
      } else if (proc == 11) {  // device_write: all taken
        send(c, replyRecord(xid, words({0, wordAt(call, 56)})));
      } else if (proc == 12 && (misdeed_ == Misdeed::TrickleRead ||
                                misdeed_ == Misdeed::OneByteFlood)) {
        if (misdeed_ == Misdeed::TrickleRead)
          std::this_thread::sleep_for(kTrickle);
        send(c, replyRecord(xid, words({0, 0, 1, 'R' << 24})));
      } else if (proc == 12) {
        return misbehaveOnRead(c, xid);
      } else {  // destroy_link and anything else: done
        send(c, replyRecord(xid, words({0})));
      }
    }
  }

  void drainWhenTold(int c) {
    while (!drain_ && !stop_)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    char chunk[65536];
    for (;;) {
      if (!readable(c)) break;
      const ssize_t r = recv(c, chunk, sizeof chunk, 0);
      if (r > 0) continue;
      end_ = r == 0 ? 0 : errno;
      break;
    }
    drained_ = true;
  }

  void misbehaveOnRead(int c, std::uint32_t xid) {
    switch (misdeed_) {
      case Misdeed::EndlessStaleReplies: {
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (!stop_ && Clock::now() < until) {
          send(c, replyRecord(xid - 1, words({0, 4, 1, 'x' << 24})));
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return;
      }
      case Misdeed::HugeFragment:
        send(c, words({0x7FFFFFF0u, xid, 1, 0, 0, 0, 0}));
        return idle();
      case Misdeed::ReplyPastRequest: {
        Bytes results = words({0, 4, 9000});
        results.resize(results.size() + 9000, 'R');
        send(c, replyRecord(xid, results));
        return idle();
      }
      default:
        return;
    }
  }

  const Misdeed misdeed_;
  int portmap_ = -1, core_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> drain_{false};
  std::atomic<bool> drained_{false};
  std::atomic<int> end_{-1};
  std::thread thread_;
};

struct BrokenCase {
  const char* name;
  Misdeed misdeed;
  int status;
  // The bytes vxi11_device_read reports: exactly, or (for a unit that trickles
  // until the deadline) at most; -1 for a write.
  std::int32_t written;
  std::int32_t capacity = 100;  // vxi11_device_read's buffer
  const char* text = "";        // vxi11_device_write's; empty: 8 MiB
};

// CTest lists the case by its name rather than its bytes.
void PrintTo(const BrokenCase& row, std::ostream* out) { *out << row.name; }

class BrokenPeer : public ::testing::TestWithParam<BrokenCase> {
 protected:
  void TearDown() override {
    vxi11_disconnect();
    vxi11_set_test_options(nullptr);
  }
};

// Each call ends within the bound that vxi11.h states (connect and I/O
// time-outs plus the margin), however many RPCs the unit makes it take, with
// a status that says what went wrong; a read writes no more than the
// caller's buffer holds.
TEST_P(BrokenPeer, CallEndsWithinItsBoundAndTheBuffer) {
  const BrokenCase& c = GetParam();
  addCount("bad_replies");
  BrokenUnit unit(c.misdeed);
  vxi11_test_options options{};
  options.portmapper_port = unit.portmapPort();
  options.io_timeout_ms = 300;
  options.connect_timeout_ms = 1000;
  vxi11_set_test_options(&options);
  const std::chrono::milliseconds bound(options.io_timeout_ms +
                                        options.connect_timeout_ms +
                                        VXI11_CALL_MARGIN_MS);
  std::int32_t link = 0;
  ASSERT_EQ(vxi11_create_link("127.0.0.1", 0, 0, 0, &link), VXI11_OK);

  constexpr std::size_t kGuard = 8;
  const auto capacity = static_cast<std::size_t>(c.capacity);
  std::vector<char> buffer(capacity + kGuard, ' ');
  std::int32_t length = c.capacity;
  const auto start = Clock::now();
  int status = 0;
  if (c.written < 0) {
    const std::string text = *c.text ? c.text : std::string(8u << 20, 'w');
    status = vxi11_device_write(link, VXI11_FLAG_END, text.c_str());
  } else {
    status = vxi11_device_read(link, 0, buffer.data(), &length, '\n');
  }
  expectWithinBound(Clock::now() - start, bound, c.name);
  EXPECT_EQ(status, c.status);
  if (c.written >= 0) {
    const bool trickles = c.misdeed == Misdeed::TrickleRead;
    if (trickles) {
      EXPECT_LE(length, c.written);
    } else {
      EXPECT_EQ(length, c.written);
    }
    // What was read is the unit's bytes, the rest of the buffer blank.
    ASSERT_GE(length, 0);
    ASSERT_LE(static_cast<std::size_t>(length), capacity);
    const auto n = static_cast<std::size_t>(length);
    EXPECT_EQ(std::string(buffer.data(), capacity),
              std::string(n, 'R') + std::string(capacity - n, ' '));
  }
  expectNothingLost(
      std::string(buffer.data() + capacity, kGuard) == std::string(kGuard, ' '),
      std::string(c.name) + ": bytes past the caller's buffer");
}

INSTANTIATE_TEST_SUITE_P(
    Misdeeds, BrokenPeer,
    ::testing::Values(
        BrokenCase{"EndlessStaleReplies", Misdeed::EndlessStaleReplies,
                   VXI11_E_TIMEOUT, 0},
        BrokenCase{"StopsReading", Misdeed::StopsReading, VXI11_E_TIMEOUT, -1},
        BrokenCase{"HugeFragment", Misdeed::HugeFragment, VXI11_E_BAD_REPLY, 0},
        BrokenCase{"ReplyPastRequest", Misdeed::ReplyPastRequest, VXI11_OK,
                   100},
        // Twelve bytes, one taken every 400 ms: without one deadline for
        // the call, 4.8 s and success.
        BrokenCase{"TrickleWrite", Misdeed::TrickleWrite, VXI11_E_TIMEOUT, -1,
                   0, "DIAG:IDN?\n12"},
        // Ten bytes, one every 400 ms without END: 4 s and success before.
        BrokenCase{"TrickleRead", Misdeed::TrickleRead, VXI11_E_TIMEOUT, 10,
                   10},
        // A 1 MiB buffer filled a byte per RPC: a million RPCs before; a
        // unit that gains so little per call is not answering sanely.
        BrokenCase{"OneByteFlood", Misdeed::OneByteFlood, VXI11_E_BAD_REPLY, 8,
                   1 << 20}),
    [](const auto& info) { return std::string(info.param.name); });

// A command given up on must not reach the unit later: once the program
// lets the connection go, the kernel must not go on sending what was left
// unsent (and a unit swapped in and out again would carry it out after
// the next run's commands).  The unit sees the connection reset.
TEST(GivenUpCall, IsNotDeliveredAfterTheConnectionIsLetGo) {
  BrokenUnit unit(Misdeed::ReadsOnlyLater);
  vxi11_test_options options{};
  options.portmapper_port = unit.portmapPort();
  options.io_timeout_ms = 300;
  options.connect_timeout_ms = 1000;
  vxi11_set_test_options(&options);
  std::int32_t link = 0;
  ASSERT_EQ(vxi11_create_link("127.0.0.1", 0, 0, 0, &link), VXI11_OK);
  const std::string text(8u << 20, 'w');
  EXPECT_EQ(vxi11_device_write(link, VXI11_FLAG_END, text.c_str()),
            VXI11_E_TIMEOUT);
  vxi11_disconnect();
  vxi11_set_test_options(nullptr);
  EXPECT_EQ(unit.drainAndTellTheEnd(), ECONNRESET);
}

}  // namespace
}  // namespace gw::test
