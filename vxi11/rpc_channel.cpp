/*
 * Carries ONC RPC calls over one TCP connection that several threads share. A call becomes a
 * framed record, gets a slot under its transaction id and joins queue_. It goes out when a caller
 * waiting in await() takes over the I/O, moves the queue to sending_, runs a pump() round unlocked
 * and then, locked again, puts the records read into their slots. sendInPlace() takes the same
 * role to send bytes without copying them. mutex_ guards slots, queue and flags, while pumping_
 * reserves sending_, sent_ and records_ to one thread. The first I/O failure breaks the channel
 * for good.
 */
#include "vxi11/rpc_channel.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "vxi11/proto/wire_enum.h"
#include "vxi11/proto/xid.h"
#include "vxi11/vxi11.h"

namespace vxi11::rpc {
namespace {

// A call header with null credentials: ten XDR words.
constexpr std::size_t kCallHeader = 40;

// Turns the accept status of a reply into a client status, so that decodeReply() can use the one
// table in statusFromRpc(). A value outside the listed ones becomes RPC_SYSTEMERROR and from there
// VXI11_E_RPC.
enum clnt_stat acceptedStat(std::int32_t stat) {
  switch (stat) {
    case SUCCESS:
      return RPC_SUCCESS;
    case PROG_UNAVAIL:
      return RPC_PROGUNAVAIL;
    case PROG_MISMATCH:
      return RPC_PROGVERSMISMATCH;
    case PROC_UNAVAIL:
      return RPC_PROCUNAVAIL;
    case GARBAGE_ARGS:
      return RPC_CANTDECODEARGS;
    default:
      return RPC_SYSTEMERROR;
  }
}

}  // namespace

int statusFromRpc(enum clnt_stat stat, int err) {
  switch (stat) {
    case RPC_SUCCESS:
      return VXI11_OK;
    case RPC_TIMEDOUT:
      return VXI11_E_TIMEOUT;
    case RPC_CANTSEND:
    case RPC_CANTRECV:
      // err counts only for these two outcomes: a send or receive that failed because TCP itself
      // timed out is reported as a timeout, not as a lost connection.
      return err == ETIMEDOUT ? VXI11_E_TIMEOUT : VXI11_E_DISCONNECTED;
    case RPC_CANTDECODERES:
      return VXI11_E_BAD_REPLY;
    case RPC_CANTENCODEARGS:
      return VXI11_E_BAD_ARGUMENT;
    case RPC_PROGUNAVAIL:
    case RPC_PROGVERSMISMATCH:
    case RPC_PROGNOTREGISTERED:
      return VXI11_E_NO_SERVICE;
    default:
      return VXI11_E_RPC;
  }
}

int fromUnit(int code) {
  // For example 32767 passes unchanged, while -1 and 65536 are refused; the latter would read as
  // 0, success, if cut to 16 bits.
  return code >= 0 && code <= 32767 ? code : VXI11_E_BAD_REPLY;
}

int connectTcp(const sockaddr_in& to, proto::Clock::time_point deadline,
               proto::UniqueFd& fd) {
  // The caller's old socket is closed first, so on a failure fd is empty, not stale.
  fd.reset();
  proto::UniqueFd s(
      socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s) return VXI11_E_CONNECT;
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
      0) {
    // On a non-blocking socket EINPROGRESS means that the handshake is under way; another errno is
    // a final refusal.
    if (errno != EINPROGRESS) return VXI11_E_CONNECT;
    switch (proto::waitFor(s.get(), POLLOUT, deadline)) {
      case proto::Wait::TimedOut:
        return VXI11_E_TIMEOUT;
      case proto::Wait::Failed:
        return VXI11_E_CONNECT;
      case proto::Wait::Ready:
        break;
    }
    // Writable only means that the attempt has ended. Whether it succeeded is in SO_ERROR, which
    // is 0 for a connection made.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0 ||
        soError != 0)
      return soError == ETIMEDOUT ? VXI11_E_TIMEOUT : VXI11_E_CONNECT;
  }
  // Calls are small records, and several may be on their way at once (a
  // query, a flash's chunks): none waits for the acknowledgement of the
  // one before it.
  const int on = 1;
  setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Nothing sent may reach the unit after the connection is let go: a
  // command still unacknowledged when a call was given up, or when the
  // program ended, would otherwise be retransmitted by the kernel and
  // carried out later, perhaps after other commands from a new run.
  // Closing resets the connection instead, and drops what was unsent.
  const linger abort{1, 0};
  setsockopt(s.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  fd = std::move(s);
  return VXI11_OK;
}

std::vector<char> encodeCall(std::uint32_t xid, std::uint32_t prog,
                             std::uint32_t vers, std::uint32_t proc,
                             xdrproc_t inProc, const void* in,
                             std::size_t headroom) {
  // The ten header words are xid, direction, RPC version, program, version, procedure, and a
  // flavor and a length each for credentials and verifier. Arguments of 8 bytes thus need 48 bytes
  // behind the headroom.
  const std::size_t size =
      xdr_sizeof(inProc, const_cast<void*>(in)) + kCallHeader;
  std::vector<char> out(headroom + size);
  rpc_msg call{};
  call.rm_xid = xid;
  call.rm_direction = CALL;
  call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
  call.rm_call.cb_prog = prog;
  call.rm_call.cb_vers = vers;
  call.rm_call.cb_proc = proc;
  call.rm_call.cb_cred = _null_auth;
  call.rm_call.cb_verf = _null_auth;
  XDR x;
  xdrmem_create(&x, out.data() + headroom, static_cast<u_int>(size),
                XDR_ENCODE);
  const bool ok = xdr_callmsg(&x, &call) && inProc(&x, const_cast<void*>(in));
  // The position has to be read before xdr_destroy(); it is the length really written, to which
  // the buffer is cut below.
  const u_int used = ok ? xdr_getpos(&x) : 0;
  xdr_destroy(&x);
  if (!ok) return {};
  out.resize(headroom + used);
  return out;
}

int Channel::open(const sockaddr_in& to, std::uint32_t prog, std::uint32_t vers,
                  proto::Clock::time_point deadline,
                  std::shared_ptr<Channel>& out) {
  out.reset();
  proto::UniqueFd fd;
  const int status = connectTcp(to, deadline, fd);
  if (status != VXI11_OK) return status;
  proto::UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return VXI11_E_CONNECT;
  // The constructor is private, so std::make_shared could not reach it. Transaction ids count up
  // from a random start.
  out.reset(new Channel(std::move(fd), std::move(wake), prog, vers,
                        proto::randomXid()));
  return VXI11_OK;
}

Channel::~Channel() = default;

bool Channel::broken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return broken_;
}

in_addr Channel::localAddress() const {
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0)
    return in_addr{};
  return local.sin_addr;
}

int decodeReply(const char* record, std::size_t size, std::uint32_t xid,
                xdrproc_t outProc, void* out) {
  std::uint32_t replyXid = 0;
  if (size < 4) return VXI11_E_FAILED;
  // The transaction id is the record's first word in network order. It is copied out because a
  // char buffer promises no alignment for a 32-bit read.
  std::memcpy(&replyXid, record, 4);
  if (ntohl(replyXid) != xid) return VXI11_E_FAILED;

  // With a buffer supplied, the decoder writes the verifier here and allocates nothing that would
  // have to be freed.
  char verifier[MAX_AUTH_BYTES];
  rpc_msg reply{};
  reply.acpted_rply.ar_verf.oa_base = verifier;
  reply.acpted_rply.ar_results.where = static_cast<char*>(out);
  reply.acpted_rply.ar_results.proc = outProc;
  XDR x;
  xdrmem_create(&x, const_cast<char*>(record), static_cast<u_int>(size),
                XDR_DECODE);
  const bool decoded = xdr_replymsg(&x, &reply);
  xdr_destroy(&x);
  // Decoding may stop halfway, with strings or arrays already allocated in out, so they are
  // released here.
  if (!decoded) {
    Channel::release(outProc, out);
    return VXI11_E_BAD_REPLY;
  }
  // A denied call never reached the procedure. Whatever the reason for the denial, it ends as
  // VXI11_E_RPC through the default of statusFromRpc().
  if (proto::wireValue(reply.rm_reply.rp_stat) != MSG_ACCEPTED)
    return statusFromRpc(RPC_AUTHERROR, 0);
  return statusFromRpc(
      acceptedStat(proto::wireValue(reply.acpted_rply.ar_stat)), 0);
}

std::vector<char> Channel::head(std::uint32_t id, std::uint32_t proc,
                                xdrproc_t inProc, const void* in,
                                std::size_t size) const {
  std::vector<char> message =
      encodeCall(id, prog_, vers_, proc, inProc, in, proto::kRecordMarkSize);
  // Anything shorter has no last word to patch below; this also catches the empty vector of a
  // failed encoding.
  if (message.size() < proto::kRecordMarkSize + 4) return {};
  if (size > 0) {
    // The empty opaque's length word, the arguments' last, takes the
    // bytes' length.
    char* length = message.data() + message.size() - 4;
    // The length is written most significant byte first, as XDR wants it: a size of 300 gives the
    // bytes 0, 0, 1, 44.
    for (int i = 0; i < 4; ++i)
      length[i] =
          static_cast<char>(static_cast<std::uint32_t>(size) >> (24 - 8 * i));
  }
  // The mark counts the record without itself but with the bytes that are sent after this buffer.
  // For a size of 5 that is the encoded call plus 5 plus 3 of padding.
  proto::putRecordMark(message.data(), message.size() - proto::kRecordMarkSize +
                                           size + paddingOf(size));
  return message;
}

// Works without the lock: the id comes from an atomic counter and the rest touches only constants
// and the caller's data. A failure shows as empty bytes, which send() refuses.
Framed Channel::frame(std::uint32_t proc, xdrproc_t inProc, const void* in,
                      const void* bytes, std::size_t size) {
  Framed out;
  if (size > kMaxBytes) return out;
  const std::uint32_t id = ++xid_;
  std::vector<char> message = head(id, proc, inProc, in, size);
  if (message.empty()) return out;
  if (size > 0) {
    message.reserve(message.size() + size + paddingOf(size));
    const char* from = static_cast<const char*>(bytes);
    message.insert(message.end(), from, from + size);
    // XDR items fill whole four-byte words: 5 bytes take three zeros, 8 take none.
    message.insert(message.end(), paddingOf(size), '\0');
  }
  out.xid = id;
  out.bytes = std::move(message);
  return out;
}

// Queues the whole batch or none of it, since every check comes before the first push. Nothing is
// written to the socket here: without a thread doing the I/O, the calls wait until someone enters
// await().
int Channel::send(std::vector<Framed>& calls, Clock::time_point deadline) {
  for (const Framed& f : calls)
    if (f.bytes.empty()) return VXI11_E_BAD_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  if (broken_) return brokenStatus_;
  // A call whose time is up sends nothing: its reply could only come late.
  if (Clock::now() >= deadline) return VXI11_E_TIMEOUT;
  for (Framed& f : calls) {
    // The slot must exist before the call can go out, because handOut() skips a reply whose id has
    // no slot.
    slots_[f.xid];
    queue_.push_back(std::move(f));
  }
  calls.clear();
  // The thread doing the I/O may be asleep in poll(). The signal ends its round, and the next
  // round takes the new calls from queue_.
  if (pumping_) signalWake();
  return VXI11_OK;
}

int Channel::send(std::uint32_t proc, xdrproc_t inProc, const void* in,
                  Clock::time_point deadline, std::uint32_t& xid) {
  return sendWithBytes(proc, inProc, in, nullptr, 0, deadline, xid);
}

int Channel::sendWithBytes(std::uint32_t proc, xdrproc_t inProc, const void* in,
                           const void* bytes, std::size_t size,
                           Clock::time_point deadline, std::uint32_t& xid) {
  xid = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (broken_) return brokenStatus_;
    if (Clock::now() >= deadline) return VXI11_E_TIMEOUT;
    // Sending directly is allowed only when no earlier call is pending, or it would overtake that
    // call or cut into its record. pumping_ is tested before sending_, which belongs to the thread
    // doing the I/O.
    if (size > 0 && !pumping_ && queue_.empty() && sending_.empty())
      return sendInPlace(lock, proc, inProc, in, bytes, size, deadline, xid);
  }
  // The lock has been let go by here, as send() takes the same non-recursive mutex.
  std::vector<Framed> calls;
  calls.push_back(frame(proc, inProc, in, bytes, size));
  // The id is noted first, because send() moves the frame away and clears the vector.
  const std::uint32_t id = calls.front().xid;
  const int status = send(calls, deadline);
  if (status == VXI11_OK) xid = id;
  return status;
}

int Channel::sendInPlace(std::unique_lock<std::mutex>& lock, std::uint32_t proc,
                         xdrproc_t inProc, const void* in, const void* bytes,
                         std::size_t size, Clock::time_point deadline,
                         std::uint32_t& xid) {
  // Nothing else is going out: this caller does the I/O and sends the
  // bytes from where they lie.  A copy of a flash's every chunk into the
  // queue cost more than the flash itself.
  if (size > kMaxBytes) return VXI11_E_BAD_ARGUMENT;
  const std::uint32_t id = ++xid_;
  std::vector<char> message = head(id, proc, inProc, in, size);
  if (message.empty()) return VXI11_E_BAD_ARGUMENT;
  slots_[id];
  // Set before unlocking, so a caller that comes to await() meanwhile sleeps on changed_ and does
  // not start a second round of I/O on the same socket.
  pumping_ = true;
  lock.unlock();
  static constexpr char kZeros[4] = {};
  iovec parts[3] = {{message.data(), message.size()},
                    {const_cast<void*>(bytes), size},
                    {const_cast<char*>(kZeros), paddingOf(size)}};
  iovec* left = parts;
  std::size_t count = 3;
  int status = VXI11_OK;
  while (count > 0 && status == VXI11_OK) {
    msghdr m{};
    m.msg_iov = left;
    m.msg_iovlen = count;
    const ssize_t n = ::sendmsg(fd_.get(), &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      std::size_t taken = static_cast<std::size_t>(n);
      // Steps over the parts sent in full. With parts of 60, 1000 and 0 bytes and 160 taken, the
      // first is dropped and 100 is left, so the second goes on at offset 100 with 900 to go. The
      // empty third part is passed by the same test once the second is done.
      for (; count > 0 && taken >= left->iov_len; ++left, --count)
        taken -= left->iov_len;
      if (count > 0) {
        left->iov_base = static_cast<char*>(left->iov_base) + taken;
        left->iov_len -= taken;
      }
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      status = VXI11_E_DISCONNECTED;
      break;
    }
    // The rest waits below for the next caller's I/O.
    if (Clock::now() >= deadline) break;
    // Replies are read while the peer takes the rest, as pump() does.
    pollfd p = {fd_.get(), POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, proto::msLeft(deadline)) < 0 && errno != EINTR) {
      status = VXI11_E_DISCONNECTED;
    } else if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      // A peer that is blocked writing replies may stop reading calls, and then neither side would
      // get on; reading here prevents that.
      if (records_.receive(fd_.get()) == proto::RecordReader::Receive::Closed)
        status = VXI11_E_DISCONNECTED;
      else if (records_.broken())
        status = VXI11_E_BAD_REPLY;
    }
  }
  lock.lock();
  pumping_ = false;
  if (status == VXI11_OK) {
    // A call half sent cannot be taken back: what is left goes out first
    // with the next I/O, so the stream stays whole.
    for (std::size_t i = 0; i < count; ++i) {
      const char* from = static_cast<const char*>(left[i].iov_base);
      // sending_ was empty when this call began and no other thread may touch it, so the rest
      // lands at its front. The status stays VXI11_OK although the deadline has passed; receive()
      // then reports the timeout.
      sending_.insert(sending_.end(), from, from + left[i].iov_len);
    }
    xid = id;
  } else {
    // The record may be cut off in the middle, after which the peer could not find the next one,
    // so the channel ends with the call.
    slots_.erase(id);
    if (!broken_) {
      broken_ = true;
      brokenStatus_ = status;
    }
  }
  // Replies read while sending belong to other callers. They are handed out even after a failure,
  // and the notification lets a sleeper collect its reply or take over the I/O.
  handOut();
  changed_.notify_all();
  return status;
}

// Looks only in queue_. A call already moved to sending_ may be partly on the wire, so it goes out
// whole and its reply is skipped.
void Channel::unqueue(std::uint32_t xid) {
  for (auto it = queue_.begin(); it != queue_.end(); ++it)
    if (it->xid == xid) {
      queue_.erase(it);
      return;
    }
}

void Channel::forget(std::uint32_t xid) {
  std::lock_guard<std::mutex> lock(mutex_);
  unqueue(xid);
  slots_.erase(xid);
}

// The eventfd stays readable until it is read, so a signal given just before poll() is not lost. A
// write refused because the counter is full does no harm: the descriptor is readable then.
void Channel::signalWake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

void Channel::wake() {
  // A waiter holds the lock from reading its Stop until it sleeps on changed_, so with the lock
  // taken here the notification cannot fall between the two.
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
  if (pumping_) signalWake();
}

int Channel::sendSome() {
  while (sent_ < sending_.size()) {
    const ssize_t n =
        ::send(fd_.get(), sending_.data() + sent_, sending_.size() - sent_,
               MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return VXI11_OK;  // the rest when the peer takes it
    } else {
      return VXI11_E_DISCONNECTED;
    }
  }
  // The buffer is emptied only when all of it has gone. Until then await() may append further
  // calls behind the unsent rest, and sent_ stays right.
  sending_.clear();
  sent_ = 0;
  return VXI11_OK;
}

int Channel::pump(Clock::time_point until) {
  int status = sendSome();
  if (status != VXI11_OK) return status;
  // POLLOUT is asked for only while something is unsent; an idle socket is nearly always writable,
  // and poll() would return at once each time.
  pollfd p[2] = {
      {fd_.get(), static_cast<short>(POLLIN | (sending_.empty() ? 0 : POLLOUT)),
       0},
      {wake_.get(), POLLIN, 0}};
  const int rc = ::poll(p, 2, proto::msLeft(until));
  // An interrupted wait counts as a round without events; await() checks the time and tries again.
  if (rc < 0) return errno == EINTR ? VXI11_OK : VXI11_E_DISCONNECTED;
  if (p[1].revents & POLLIN) {
    std::uint64_t drained = 0;
    // One read sets the counter back to zero, however many signals were given.
    [[maybe_unused]] const ssize_t n =
        ::read(wake_.get(), &drained, sizeof drained);
  }
  if (p[0].revents & POLLOUT) {
    status = sendSome();
    if (status != VXI11_OK) return status;
  }
  if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    if (records_.receive(fd_.get()) == proto::RecordReader::Receive::Closed)
      return VXI11_E_DISCONNECTED;
    if (records_.broken()) return VXI11_E_BAD_REPLY;
  }
  return VXI11_OK;
}

void Channel::handOut() {
  // Replies to calls given up on, and records too short to be a reply, are
  // skipped.
  std::vector<char> record;
  while (records_.next(record)) {
    std::uint32_t replyXid = 0;
    if (record.size() < 4) continue;
    std::memcpy(&replyXid, record.data(), 4);
    auto it = slots_.find(ntohl(replyXid));
    // A second reply with the same id does not replace the first.
    if (it != slots_.end() && !it->second.arrived) {
      it->second.arrived = true;
      it->second.record = std::move(record);
      record = {};
    }
  }
}

// Each pass looks at the slot first, so a reply already read is delivered even if the time is up
// or the channel broke meanwhile. Then come the end of the wait, the I/O if nobody does it, or
// sleep.
int Channel::await(std::uint32_t xid, Clock::time_point deadline,
                   const Stop* stop, std::vector<char>& record) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    auto it = slots_.find(xid);
    // No slot means that the id was never sent, was forgotten or has already been received.
    if (it == slots_.end()) return VXI11_E_FAILED;
    if (it->second.arrived) {
      record = std::move(it->second.record);
      slots_.erase(it);
      return VXI11_OK;
    }
    Clock::time_point until = deadline;
    int late = VXI11_E_TIMEOUT;
    // The earlier end wins and brings its own status: with 5 s to the deadline and a Stop ending
    // in 1 s, the wait lasts 1 s and returns stop->status.
    if (stop != nullptr && stop->end() < until) {
      until = stop->end();
      late = stop->status;
    }
    const bool over = Clock::now() >= until;
    if (broken_ || over) {
      // The call is given up; a later reply to it is skipped.
      unqueue(xid);
      slots_.erase(xid);
      return broken_ ? brokenStatus_ : late;
    }
    if (!pumping_) {
      pumping_ = true;
      for (Framed& f : queue_)
        sending_.insert(sending_.end(), f.bytes.begin(), f.bytes.end());
      queue_.clear();
      lock.unlock();
      // The lock is free during the round, so others can queue calls, forget them or wake this
      // thread.
      const int status = pump(until);
      lock.lock();
      pumping_ = false;
      handOut();
      if (status != VXI11_OK && !broken_) {
        broken_ = true;
        brokenStatus_ = status;
      }
      // Wakes all sleepers: some may have their reply, and if this caller is now finished, one of
      // the others must take over the I/O.
      changed_.notify_all();
      continue;
    }
    changed_.wait_until(lock, until);
  }
}

int Channel::receive(std::uint32_t xid, xdrproc_t outProc, void* out,
                     Clock::time_point deadline, const Stop* stop) {
  std::vector<char> record;
  const int status = await(xid, deadline, stop, record);
  if (status != VXI11_OK) return status;
  // Decoding needs no lock, since await() has moved the record out of the channel.
  return decodeReply(record.data(), record.size(), xid, outProc, out);
}

int Channel::call(std::uint32_t proc, xdrproc_t inProc, const void* in,
                  xdrproc_t outProc, void* out, Clock::time_point deadline,
                  const Stop* stop) {
  std::uint32_t xid = 0;
  const int status = send(proc, inProc, in, deadline, xid);
  if (status != VXI11_OK) return status;
  return receive(xid, outProc, out, deadline, stop);
}

void Channel::release(xdrproc_t outProc, void* out) {
  xdr_free(outProc, static_cast<char*>(out));
}

}  // namespace vxi11::rpc
