// A client that sends read after read with nothing to read: each is held
// until its I/O time-out, only a few at a time per connection (the rest wait
// in the socket), and every other client is answered as if nothing were
// going on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "rpc_client.h"
#include "tests/support/counts.h"
#include "tests/support/poll.h"
#include "tests/support/raw_wire.h"
#include "tests/support/sim_unit.h"
#include "vxi11/proto/record_stream.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;

// A core channel call record with null credentials.
Bytes callRecord(std::uint32_t xid, std::uint32_t proc,
                 std::initializer_list<std::uint32_t> args) {
  Bytes body;
  for (std::uint32_t w :
       {xid, 0u, 2u, std::uint32_t{DEVICE_CORE},
        std::uint32_t{DEVICE_CORE_VERSION}, proc, 0u, 0u, 0u, 0u})
    putWord(body, w);
  for (std::uint32_t w : args) putWord(body, w);
  Bytes out;
  vxi11::proto::appendRecord(out, body);
  return out;
}

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port)
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~RawConnection() { close(fd_); }
  bool connected() const { return connected_; }

  // Links to inst0 and returns the link id, -1 on failure.
  int link() {
    // clientId, lockDevice, lock_timeout, "inst0" padded to 8 bytes.
    const Bytes call =
        callRecord(1, CORE_CREATE_LINK, {0, 0, 0, 5, 0x696E7374u, 0x30000000u});
    if (send(fd_, call.data(), call.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(call.size()))
      return -1;
    vxi11::proto::RecordReader reader;
    Bytes reply;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!reader.next(reply)) {
      pollfd p{fd_, POLLIN, 0};
      if (Clock::now() > deadline || poll(&p, 1, 100) < 0) return -1;
      if (p.revents &&
          reader.receive(fd_) == vxi11::proto::RecordReader::Receive::Closed)
        return -1;
    }
    // xid, reply, accepted, verifier (2 words), success, error, lid.
    if (reply.size() < 32 || wordAt(reply, 24) != 0) return -1;
    return static_cast<int>(wordAt(reply, 28));
  }

  std::size_t sendUnread(const Bytes& bytes, std::chrono::milliseconds limit) {
    return gw::test::sendUnread(fd_, bytes, limit);
  }

 private:
  int fd_;
  bool connected_ = false;
};

// CPU seconds the process has used, user and system, from /proc.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(HeldReads, FloodOfWaitingReadsLeavesOtherClientsServed) {
  SimUnit sim;
  ASSERT_TRUE(sim.ready());
  RawConnection flood(sim.corePort());
  ASSERT_TRUE(flood.connected());
  const int lid = flood.link();
  ASSERT_GE(lid, 0);

  // 60,000 reads with nothing to read, each to be held for a second.
  constexpr std::uint32_t kReads = 60000;
  constexpr std::uint32_t kHoldMs = 1000;
  Bytes reads;
  for (std::uint32_t i = 0; i < kReads; ++i) {
    const Bytes call =
        callRecord(100 + i, CORE_DEVICE_READ,
                   {static_cast<std::uint32_t>(lid), 100, kHoldMs, 0, 0, '\n'});
    reads.insert(reads.end(), call.begin(), call.end());
  }
  const std::size_t sent = flood.sendUnread(reads, std::chrono::seconds(3));
  addCount("bad_requests");

  // Another client's null calls while the held reads come due and past it:
  // the slowest of them is what a client of the unit would notice.
  RpcClient other(sim.corePort(), DEVICE_CORE, DEVICE_CORE_VERSION);
  ASSERT_TRUE(other.connected());
  auto slowest = Clock::duration::zero();
  int calls = 0, failed = 0;
  pollUntil(
      [&] {
        const auto start = Clock::now();
        if (other.ping() != RPC_SUCCESS) ++failed;
        slowest = std::max(slowest, Clock::now() - start);
        ++calls;
        return false;
      },
      std::chrono::milliseconds(2 * kHoldMs + 500));
  const auto slowestUs =
      std::chrono::duration_cast<std::chrono::microseconds>(slowest);
  std::cout << "flood of " << sent << " bytes of reads: the slowest of "
            << calls << " null calls of another client took "
            << slowestUs.count() << " us; the unit has used "
            << cpuSeconds(sim.pid()) << " s of CPU\n";
  EXPECT_EQ(failed, 0);
  // A few milliseconds on any machine; a loaded one gets a full second.
  EXPECT_LT(slowest, std::chrono::seconds(1));

  // And a whole query of another client goes through in its usual time.
  {
    RpcClient core(sim.corePort(), DEVICE_CORE, DEVICE_CORE_VERSION);
    Create_LinkParms p{};
    p.device = const_cast<char*>("inst0");
    Create_LinkResp link{};
    ASSERT_EQ(core.call(CORE_CREATE_LINK, xdr_Create_LinkParms, &p,
                        xdr_Create_LinkResp, &link, 1000),
              RPC_SUCCESS);
    ASSERT_EQ(link.error, VXI11_OK);
    Device_WriteParms w{};
    w.lid = link.lid;
    w.io_timeout = 500;
    w.flags = VXI11_FLAG_END;
    char text[] = "DIAG:IDN?\n";
    w.data.data_len = sizeof text - 1;
    w.data.data_val = text;
    Device_WriteResp written{};
    ASSERT_EQ(core.call(CORE_DEVICE_WRITE, xdr_Device_WriteParms, &w,
                        xdr_Device_WriteResp, &written, 1000),
              RPC_SUCCESS);
    EXPECT_EQ(written.error, VXI11_OK);
    Device_ReadParms r{};
    r.lid = link.lid;
    r.requestSize = 100;
    r.io_timeout = 500;
    Device_ReadResp reply{};
    ASSERT_EQ(core.call(CORE_DEVICE_READ, xdr_Device_ReadParms, &r,
                        xdr_Device_ReadResp, &reply, 1000),
              RPC_SUCCESS);
    EXPECT_EQ(reply.error, VXI11_OK);
    EXPECT_EQ(std::string(reply.data.data_val, reply.data.data_len),
              "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.03.12\n");
    core.release(xdr_Device_ReadResp, &reply);
  }
}

}  // namespace
}  // namespace gw::test
