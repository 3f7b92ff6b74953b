// ONC RPC transport: one TCP connection to one RPC program, calls framed
// with record marking and encoded with libtirpc's XDR, every call with a
// deadline of the caller's choosing, failures mapped to the status table.
#pragma once

#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/uio.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "vxi11/proto/deadline.h"
#include "vxi11/proto/record_stream.h"
#include "vxi11/proto/unique_fd.h"
#include "vxi11/proto/xdr_proc.h"

namespace vxi11::rpc {

// A status of vxi11.h for an RPC outcome and the errno behind it.
int statusFromRpc(enum clnt_stat stat, int err);

// A status the unit sent: its own codes are positive 16-bit numbers, so
// anything else (which would narrow to another code, even to 0) is a bad
// reply.
int fromUnit(int code);

// A call message with null credentials, not framed, behind `headroom`
// bytes left for the caller; empty when the arguments do not encode.
std::vector<char> encodeCall(std::uint32_t xid, std::uint32_t prog,
                             std::uint32_t vers, std::uint32_t proc,
                             xdrproc_t inProc, const void* in,
                             std::size_t headroom = 0);

// Connects a TCP socket by the deadline; on success fd holds the
// connected, non-blocking socket.
int connectTcp(const sockaddr_in& to, proto::Clock::time_point deadline,
               proto::UniqueFd& fd);

// Decodes a reply record to call `xid` into `out` (zeroed by the caller;
// released here on failure, by the caller after success).  VXI11_OK, the
// status of an RPC-level refusal, VXI11_E_BAD_REPLY for a record that does
// not decode, or VXI11_E_FAILED for a reply to another call.
int decodeReply(const char* record, std::size_t size, std::uint32_t xid,
                xdrproc_t outProc, void* out);

class Channel {
 public:
  // Connects to `to` by the deadline.
  static int open(const sockaddr_in& to, std::uint32_t prog, std::uint32_t vers,
                  proto::Clock::time_point deadline,
                  std::unique_ptr<Channel>& out);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // One call, over by the deadline whatever the peer sends (nothing is
  // sent once it has passed); `out` must be zeroed by the caller and
  // released with release() after a successful call.
  int call(std::uint32_t proc, xdrproc_t inProc, const void* in,
           xdrproc_t outProc, void* out, proto::Clock::time_point deadline);
  static void release(xdrproc_t outProc, void* out);

  // The two halves of a call, for several calls in flight on the one
  // connection: send() puts a call on the wire and names it by `xid`;
  // receive() takes that call's reply, keeping replies to the other calls
  // in flight for their own receive() (the peer may answer out of order).
  // A call that is not received is forgotten: its reply is skipped.
  int send(std::uint32_t proc, xdrproc_t inProc, const void* in,
           proto::Clock::time_point deadline, std::uint32_t& xid);
  // send() of arguments that end in a variable-length opaque which `in`
  // leaves empty: its `size` bytes go to the wire from `bytes` where they
  // lie, with no copy of their own (a flash's chunks).
  int sendWithBytes(std::uint32_t proc, xdrproc_t inProc, const void* in,
                    const void* bytes, std::size_t size,
                    proto::Clock::time_point deadline, std::uint32_t& xid);
  int receive(std::uint32_t xid, xdrproc_t outProc, void* out,
              proto::Clock::time_point deadline);
  void forget(std::uint32_t xid);

  // Calls sent from hold() on are kept, copied, and go out together at
  // flush(), in one write: a call sent right behind another reaches the
  // peer in the same segment, and its reply can come in one with the
  // first's.  flush() fails as a send fails; the kept calls are then not
  // in flight.
  void hold() { holding_ = true; }
  int flush(proto::Clock::time_point deadline);

  // True once the connection is of no further use (dropped by the peer, or
  // its record stream lost): later calls fail at once.
  bool broken() const { return broken_; }

 private:
  using Clock = proto::Clock;

  Channel(proto::UniqueFd fd, std::uint32_t prog, std::uint32_t vers,
          std::uint32_t xid)
      : fd_(std::move(fd)), prog_(prog), vers_(vers), xid_(xid) {}
  int sendAll(iovec* parts, std::size_t count, Clock::time_point deadline);
  int nextRecord(Clock::time_point deadline, std::vector<char>& record);
  int lose(int status);

  proto::UniqueFd fd_;
  std::uint32_t prog_;
  std::uint32_t vers_;
  std::uint32_t xid_;
  // The reply stream; a call that timed out in the middle of a reply
  // leaves its rest here, and the next call skips that reply by its
  // transaction id.
  proto::RecordReader records_;
  // Calls sent and not yet received, and the replies that came for them
  // while another call's reply was awaited.
  std::map<std::uint32_t, std::vector<char>> inFlight_;
  bool broken_ = false;
  bool holding_ = false;
  std::vector<char> held_;  // the kept calls, framed
  std::vector<std::uint32_t> heldXids_;
};

// One call with rpcgen's typed routines.  `out` is zeroed first and, after
// a successful call, released by the caller with release().
template <typename In, typename Out>
int invoke(Channel& ch, std::uint32_t proc, bool_t (*inProc)(XDR*, In*),
           const In& in, bool_t (*outProc)(XDR*, Out*), Out& out,
           proto::Clock::time_point deadline) {
  std::memset(&out, 0, sizeof out);
  return ch.call(proc, proto::xdrProc(inProc), &in, proto::xdrProc(outProc),
                 &out, deadline);
}

// A procedure without arguments.
template <typename Out>
int invoke(Channel& ch, std::uint32_t proc, bool_t (*outProc)(XDR*, Out*),
           Out& out, proto::Clock::time_point deadline) {
  std::memset(&out, 0, sizeof out);
  return ch.call(proc, proto::xdrProc(xdr_void), nullptr,
                 proto::xdrProc(outProc), &out, deadline);
}

template <typename Out>
void release(bool_t (*outProc)(XDR*, Out*), Out& out) {
  Channel::release(proto::xdrProc(outProc), &out);
}

}  // namespace vxi11::rpc
