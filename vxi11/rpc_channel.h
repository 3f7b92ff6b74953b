// ONC RPC transport: one TCP connection to one RPC program, calls framed
// with record marking and encoded with libtirpc's XDR, every call with a
// deadline of the caller's choosing, failures mapped to the status table.
#pragma once

#include <netinet/in.h>
#include <rpc/rpc.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace vxi11::rpc {

// A status of vxi11.h for an RPC outcome and the errno behind it.
int statusFromRpc(enum clnt_stat stat, int err);

// A status the unit sent: its own codes are positive 16-bit numbers, so
// anything else (which would narrow to another code, even to 0) is a bad
// reply.
int fromUnit(int code);

// A call message with null credentials, not framed; empty when the
// arguments do not encode.
std::vector<char> encodeCall(std::uint32_t xid, std::uint32_t prog,
                             std::uint32_t vers, std::uint32_t proc,
                             xdrproc_t inProc, const void* in);

// Connects a TCP socket within timeoutMs; on success fd holds the
// connected, non-blocking socket.
int connectTcp(const sockaddr_in& to, int timeoutMs, int& fd);

// The longest reply record taken: the largest opaque of the protocol files
// (1 MiB) with room for the headers around it.
constexpr std::size_t kMaxRecord = 1048576 + 64 * 1024;

class Channel {
 public:
  // Connects to `to` within connectMs.
  static int open(const sockaddr_in& to, std::uint32_t prog, std::uint32_t vers,
                  int connectMs, std::unique_ptr<Channel>& out);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // One call, over within timeoutMs whatever the peer sends; `out` must be
  // zeroed by the caller and released with release() after a successful
  // call.
  int call(std::uint32_t proc, xdrproc_t inProc, const void* in,
           xdrproc_t outProc, void* out, int timeoutMs);
  static void release(xdrproc_t outProc, void* out);

  // True once the connection is of no further use (dropped by the peer, or
  // its record stream lost): later calls fail at once.
  bool broken() const { return broken_; }

 private:
  using Clock = std::chrono::steady_clock;

  Channel(int fd, std::uint32_t prog, std::uint32_t vers, std::uint32_t xid)
      : fd_(fd), prog_(prog), vers_(vers), xid_(xid) {}
  int sendAll(const std::vector<char>& bytes, Clock::time_point deadline);
  int nextRecord(Clock::time_point deadline, std::vector<char>& record);
  bool takeRecord(std::vector<char>& record, int& status);
  int lose(int status);

  int fd_;
  std::uint32_t prog_;
  std::uint32_t vers_;
  std::uint32_t xid_;
  // What arrived and is not yet part of a whole record; a call that timed
  // out in the middle of a reply leaves it here, and the next call skips
  // that reply by its transaction id.
  std::vector<char> in_;
  std::vector<char> record_;  // fragments of the record being assembled
  bool broken_ = false;
};

}  // namespace vxi11::rpc
