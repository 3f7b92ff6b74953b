// ONC RPC transport: one TCP connection to one RPC program, calls framed
// with record marking and encoded with libtirpc's XDR, every call with a
// deadline of the caller's choosing, failures mapped to the status table.
//
// A channel is shared by threads: any number of calls may be on their way
// at once, each waiting for its own reply by transaction id.  No thread
// owns the socket: whichever caller waits while no other does the I/O
// (sends what is queued, reads replies and hands each to its caller), and
// it holds no lock while it waits on the socket, so a call is never held
// up by another caller's lock, only by the peer.
#pragma once

#include <netinet/in.h>
#include <rpc/rpc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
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

// What ends a wait before its deadline: another thread's request (an
// abort) that sets `endAt`; the wait then ends with `status` once endAt
// has passed, unless the reply came first.  Set it, then wake() the
// channel.
struct Stop {
  using Clock = proto::Clock;
  static constexpr Clock::rep kNever = INT64_MAX;
  std::atomic<Clock::rep> endAt{kNever};  // time_since_epoch().count()
  std::atomic<bool> requested{false};     // nothing more is to be sent
  int status = 0;

  Clock::time_point end() const {
    return Clock::time_point(Clock::duration(endAt.load()));
  }
};

// A call framed for the wire, not yet sent.
struct Framed {
  std::uint32_t xid = 0;
  std::vector<char> bytes;
};

class Channel {
 public:
  using Clock = proto::Clock;

  // Connects to `to` by the deadline.
  static int open(const sockaddr_in& to, std::uint32_t prog, std::uint32_t vers,
                  proto::Clock::time_point deadline,
                  std::shared_ptr<Channel>& out);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // One call, over by the deadline whatever the peer sends (nothing is
  // sent once it has passed); `out` must be zeroed by the caller and
  // released with release() after a successful call.
  int call(std::uint32_t proc, xdrproc_t inProc, const void* in,
           xdrproc_t outProc, void* out, proto::Clock::time_point deadline,
           const Stop* stop = nullptr);
  static void release(xdrproc_t outProc, void* out);

  // A call framed, with a transaction id of this channel; `bytes` (when
  // given) are the contents of the variable-length opaque that ends the
  // arguments and that `in` leaves empty.  Empty bytes when the arguments
  // do not encode.
  Framed frame(std::uint32_t proc, xdrproc_t inProc, const void* in,
               const void* bytes = nullptr, std::size_t size = 0);

  // The two halves of a call, for several calls in flight on the one
  // connection: send() queues framed calls, in order, to go out together
  // (a call sent right behind another reaches the peer in the same
  // segment); receive() takes one call's reply, keeping replies to the
  // other calls for their own receive() (the peer may answer out of
  // order).  A call that is not received is forgotten: its reply is
  // skipped, and it is not sent if it has not gone out yet.
  int send(std::vector<Framed>& calls, proto::Clock::time_point deadline);
  int send(std::uint32_t proc, xdrproc_t inProc, const void* in,
           proto::Clock::time_point deadline, std::uint32_t& xid);
  // send() of arguments that end in a variable-length opaque which `in`
  // leaves empty: its `size` bytes follow (a flash's chunks).
  int sendWithBytes(std::uint32_t proc, xdrproc_t inProc, const void* in,
                    const void* bytes, std::size_t size,
                    proto::Clock::time_point deadline, std::uint32_t& xid);
  int receive(std::uint32_t xid, xdrproc_t outProc, void* out,
              proto::Clock::time_point deadline, const Stop* stop = nullptr);
  void forget(std::uint32_t xid);

  // Every wait on the channel looks at its Stop again.
  void wake();

  // True once the connection is of no further use (dropped by the peer, or
  // its record stream lost): later calls fail at once.
  bool broken() const;
  // The local address of the connection (the interrupt channel listens
  // there, where the peer reaches this host).
  in_addr localAddress() const;

 private:
  Channel(proto::UniqueFd fd, proto::UniqueFd wake, std::uint32_t prog,
          std::uint32_t vers, std::uint32_t xid)
      : fd_(std::move(fd)),
        wake_(std::move(wake)),
        prog_(prog),
        vers_(vers),
        xid_(xid) {}

  struct Slot {
    bool arrived = false;
    std::vector<char> record;
  };

  // The largest opaque a call carries.
  static constexpr std::size_t kMaxBytes = 0x7FFFFFF0u;
  static constexpr std::size_t paddingOf(std::size_t size) {
    return (4 - size % 4) % 4;
  }
  // A call's record mark and encoded arguments, its record long enough for
  // `size` bytes of opaque and their padding to follow; empty when the
  // arguments do not encode.
  std::vector<char> head(std::uint32_t id, std::uint32_t proc, xdrproc_t inProc,
                         const void* in, std::size_t size) const;
  // sendWithBytes() on an idle line, with the lock held (and held again on
  // return): sends the call itself, reading replies meanwhile.
  int sendInPlace(std::unique_lock<std::mutex>& lock, std::uint32_t proc,
                  xdrproc_t inProc, const void* in, const void* bytes,
                  std::size_t size, Clock::time_point deadline,
                  std::uint32_t& xid);
  // Waits for the reply record of `xid`, doing the I/O while no other
  // caller does.
  int await(std::uint32_t xid, Clock::time_point deadline, const Stop* stop,
            std::vector<char>& record);
  // Called with the lock held: drops a call that has not gone out.
  void unqueue(std::uint32_t xid);
  // One round of I/O without the lock: sends what it can, then waits for
  // the socket or a wake-up until `until`, and reads what came.  A status
  // other than VXI11_OK breaks the channel.
  int pump(Clock::time_point until);
  int sendSome();
  // Called with the lock held: the records read, to their callers.
  void handOut();
  void signalWake();

  proto::UniqueFd fd_;
  proto::UniqueFd wake_;  // an eventfd: rouses the caller doing the I/O
  const std::uint32_t prog_;
  const std::uint32_t vers_;
  std::atomic<std::uint32_t> xid_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool pumping_ = false;  // a caller is doing the I/O
  bool broken_ = false;
  int brokenStatus_ = 0;
  std::deque<Framed> queue_;             // calls not yet handed to the I/O
  std::map<std::uint32_t, Slot> slots_;  // calls awaiting their reply

  // Touched only by the caller doing the I/O.
  std::vector<char> sending_;  // whole calls, going out in order
  std::size_t sent_ = 0;       // of sending_
  // The reply stream; a call that timed out in the middle of a reply
  // leaves its rest here, and the next call skips that reply by its
  // transaction id.
  proto::RecordReader records_;
};

// One call with rpcgen's typed routines.  `out` is zeroed first and, after
// a successful call, released by the caller with release().
template <typename In, typename Out>
int invoke(Channel& ch, std::uint32_t proc, bool_t (*inProc)(XDR*, In*),
           const In& in, bool_t (*outProc)(XDR*, Out*), Out& out,
           proto::Clock::time_point deadline, const Stop* stop = nullptr) {
  std::memset(&out, 0, sizeof out);
  return ch.call(proc, proto::xdrProc(inProc), &in, proto::xdrProc(outProc),
                 &out, deadline, stop);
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
