// A call with bulk bytes (a flash's chunk) goes out from where its bytes
// lie.  When the peer stops taking them and the call's time runs out, the
// part already on the wire cannot be taken back: the rest must still go out
// whole ahead of the next call, or the peer would read the next call's
// bytes as the end of the first.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/proto/unique_fd.h"
#include "vxi11/proto/xdr_proc.h"
#include "vxi11/rpc_channel.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBulk = 4u << 20;

std::uint32_t wordAt(const std::vector<char>& bytes, std::size_t at) {
  std::uint32_t w = 0;
  std::memcpy(&w, bytes.data() + at, 4);
  return ntohl(w);
}

// A peer on loopback with a small receive buffer that reads nothing until
// told, then reads records and answers each one's call with an int 0.
class SlowReader {
 public:
  SlowReader() {
    listen_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int small = 4096;
    setsockopt(listen_.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (bind(listen_.get(), reinterpret_cast<sockaddr*>(&at), len) != 0 ||
        listen(listen_.get(), 1) != 0 ||
        getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&at), &len) != 0)
      listen_.reset();
    address_ = at;
    thread_ = std::thread([this] { serve(); });
  }
  ~SlowReader() {
    stop_ = true;
    thread_.join();
  }
  const sockaddr_in& address() const { return address_; }
  void startReading() { reading_ = true; }
  // The lengths of the records read whole, in order.
  std::vector<std::size_t> records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 private:
  void serve() {
    pollfd p = {listen_.get(), POLLIN, 0};
    while (!stop_ && poll(&p, 1, 20) == 0) {
    }
    if (stop_) return;
    const vxi11::proto::UniqueFd c(accept4(listen_.get(), nullptr, nullptr, 0));
    while (!reading_ && !stop_)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<char> in;
    char chunk[65536];
    while (!stop_) {
      pollfd r = {c.get(), POLLIN, 0};
      if (poll(&r, 1, 20) <= 0) continue;
      const ssize_t n = recv(c.get(), chunk, sizeof chunk, 0);
      if (n <= 0) return;
      in.insert(in.end(), chunk, chunk + n);
      // One-fragment records: a mark, then the call.
      while (in.size() >= 4) {
        const std::size_t size = wordAt(in, 0) & 0x7FFFFFFFu;
        if (in.size() < 4 + size) break;
        const std::uint32_t xid = wordAt(in, 4);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          records_.push_back(size);
        }
        in.erase(in.begin(), in.begin() + 4 + static_cast<long>(size));
        // xid, REPLY, MSG_ACCEPTED, no verifier, SUCCESS, the int 0.
        const std::uint32_t reply[] = {
            htonl(0x80000000u | 28), htonl(xid), htonl(1), 0, 0, 0, 0, 0};
        if (send(c.get(), reply, sizeof reply, MSG_NOSIGNAL) !=
            static_cast<ssize_t>(sizeof reply))
          return;
      }
    }
  }

  vxi11::proto::UniqueFd listen_;
  sockaddr_in address_{};
  std::thread thread_;
  std::atomic<bool> stop_{false}, reading_{false};
  std::mutex mutex_;
  std::vector<std::size_t> records_;
};

TEST(BulkSend, ACallCutShortByItsTimeIsStillSentWholeBeforeTheNext) {
  SlowReader peer;
  std::shared_ptr<vxi11::rpc::Channel> ch;
  ASSERT_EQ(
      vxi11::rpc::Channel::open(peer.address(), GW_CONFIG_PROG, GW_CONFIG_VERS,
                                Clock::now() + std::chrono::seconds(2), ch),
      VXI11_OK);
  const std::vector<std::uint8_t> bulk(kBulk, 0xA5);
  gw_chunk_args args{};
  std::uint32_t xid = 0;
  // The peer takes a little of it, then nothing: the call's time runs out.
  const auto shortDeadline = Clock::now() + std::chrono::milliseconds(200);
  ASSERT_EQ(ch->sendWithBytes(GW_FLASH_CHUNK,
                              vxi11::proto::xdrProc(xdr_gw_chunk_args), &args,
                              bulk.data(), bulk.size(), shortDeadline, xid),
            VXI11_OK);
  int result = -1;
  EXPECT_EQ(
      ch->receive(xid, vxi11::proto::xdrProc(xdr_int), &result, shortDeadline),
      VXI11_E_TIMEOUT);
  // The next call goes out behind the rest of the first, and is answered.
  peer.startReading();
  u_int transfer = 7;
  EXPECT_EQ(ch->call(GW_FLASH_END, vxi11::proto::xdrProc(xdr_u_int), &transfer,
                     vxi11::proto::xdrProc(xdr_int), &result,
                     Clock::now() + std::chrono::seconds(10)),
            VXI11_OK);
  const auto records = peer.records();
  ASSERT_EQ(records.size(), 2u);
  // The call's header and arguments, then every byte of the bulk.
  EXPECT_GT(records[0], kBulk);
  EXPECT_LT(records[0], kBulk + 100);
  EXPECT_LT(records[1], 100u);
}

}  // namespace
}  // namespace gw::test
