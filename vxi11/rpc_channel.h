// ONC RPC transport: one TCP connection to one RPC program, every call with
// a deadline of the caller's choosing, failures mapped to the status table.
#pragma once

#include <netinet/in.h>
#include <rpc/rpc.h>

#include <cstdint>
#include <memory>

namespace vxi11::rpc {

// A status of vxi11.h for an RPC outcome and the errno behind it.
int statusFromRpc(enum clnt_stat stat, int err);

// A status the unit sent: its own codes are positive 16-bit numbers, so
// anything else (which would narrow to another code, even to 0) is a bad
// reply.
int fromUnit(int code);

// Connects a TCP socket within timeoutMs; on success fd holds the
// connected, blocking socket.
int connectTcp(const sockaddr_in& to, int timeoutMs, int& fd);

class Channel {
 public:
  // Connects to `to` within connectMs and sets up the RPC client.
  static int open(const sockaddr_in& to, std::uint32_t prog, std::uint32_t vers,
                  int connectMs, std::unique_ptr<Channel>& out);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // One call; `out` must be zeroed by the caller and released with
  // release() after a successful call.
  int call(std::uint32_t proc, xdrproc_t inProc, const void* in,
           xdrproc_t outProc, void* out, int timeoutMs);
  static void release(xdrproc_t outProc, void* out);

  // True once the peer dropped the connection: later calls fail at once.
  bool broken() const { return broken_; }

 private:
  Channel(CLIENT* client, int fd, const sockaddr_in& peer, std::uint32_t prog,
          std::uint32_t vers)
      : client_(client), fd_(fd), peer_(peer), prog_(prog), vers_(vers) {}
  void renewClient();

  CLIENT* client_;
  int fd_;
  sockaddr_in peer_;
  std::uint32_t prog_;
  std::uint32_t vers_;
  bool broken_ = false;
};

}  // namespace vxi11::rpc
