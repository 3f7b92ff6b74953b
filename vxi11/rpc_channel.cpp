#include "vxi11/rpc_channel.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "vxi11/proto/wire_enum.h"
#include "vxi11/vxi11.h"

namespace vxi11::rpc {
namespace {

// A call header with null credentials: ten XDR words.
constexpr std::size_t kCallHeader = 40;

// True once the deadline passed; a failed poll() leaves the error to the
// next I/O call.
bool timedOut(int fd, short events, proto::Clock::time_point deadline) {
  return proto::waitFor(fd, events, deadline) == proto::Wait::TimedOut;
}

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
  return code >= 0 && code <= 32767 ? code : VXI11_E_BAD_REPLY;
}

int connectTcp(const sockaddr_in& to, proto::Clock::time_point deadline,
               proto::UniqueFd& fd) {
  fd.reset();
  proto::UniqueFd s(
      socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s) return VXI11_E_CONNECT;
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
      0) {
    if (errno != EINPROGRESS) return VXI11_E_CONNECT;
    switch (proto::waitFor(s.get(), POLLOUT, deadline)) {
      case proto::Wait::TimedOut:
        return VXI11_E_TIMEOUT;
      case proto::Wait::Failed:
        return VXI11_E_CONNECT;
      case proto::Wait::Ready:
        break;
    }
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
  const u_int used = ok ? xdr_getpos(&x) : 0;
  xdr_destroy(&x);
  if (!ok) return {};
  out.resize(headroom + used);
  return out;
}

int Channel::open(const sockaddr_in& to, std::uint32_t prog, std::uint32_t vers,
                  proto::Clock::time_point deadline,
                  std::unique_ptr<Channel>& out) {
  out.reset();
  proto::UniqueFd fd;
  const int status = connectTcp(to, deadline, fd);
  if (status != VXI11_OK) return status;
  std::random_device random;
  out.reset(new Channel(std::move(fd), prog, vers, random()));
  return VXI11_OK;
}

int Channel::lose(int status) {
  broken_ = true;
  return status;
}

int Channel::sendAll(iovec* parts, std::size_t count,
                     Clock::time_point deadline) {
  bool sentAny = false;
  while (count > 0) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    ssize_t n = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sentAny = true;
      for (; count > 0 && static_cast<std::size_t>(n) >= parts->iov_len;
           ++parts, --count)
        n -= static_cast<ssize_t>(parts->iov_len);
      if (count > 0) {
        parts->iov_base = static_cast<char*>(parts->iov_base) + n;
        parts->iov_len -= static_cast<std::size_t>(n);
      }
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // A peer that stops reading: a call cut short leaves the stream
      // unusable.
      if (timedOut(fd_.get(), POLLOUT, deadline))
        return sentAny ? lose(VXI11_E_TIMEOUT) : VXI11_E_TIMEOUT;
    } else {
      return lose(VXI11_E_DISCONNECTED);
    }
  }
  return VXI11_OK;
}

int Channel::nextRecord(Clock::time_point deadline, std::vector<char>& record) {
  for (;;) {
    if (records_.next(record)) return VXI11_OK;
    if (records_.broken()) return lose(VXI11_E_BAD_REPLY);
    if (timedOut(fd_.get(), POLLIN, deadline)) return VXI11_E_TIMEOUT;
    if (records_.receive(fd_.get()) == proto::RecordReader::Receive::Closed)
      return lose(VXI11_E_DISCONNECTED);
  }
}

int decodeReply(const char* record, std::size_t size, std::uint32_t xid,
                xdrproc_t outProc, void* out) {
  std::uint32_t replyXid = 0;
  if (size < 4) return VXI11_E_FAILED;
  std::memcpy(&replyXid, record, 4);
  if (ntohl(replyXid) != xid) return VXI11_E_FAILED;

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
  if (!decoded) {
    Channel::release(outProc, out);
    return VXI11_E_BAD_REPLY;
  }
  if (proto::wireValue(reply.rm_reply.rp_stat) != MSG_ACCEPTED)
    return statusFromRpc(RPC_AUTHERROR, 0);
  return statusFromRpc(
      acceptedStat(proto::wireValue(reply.acpted_rply.ar_stat)), 0);
}

int Channel::send(std::uint32_t proc, xdrproc_t inProc, const void* in,
                  Clock::time_point deadline, std::uint32_t& xid) {
  return sendWithBytes(proc, inProc, in, nullptr, 0, deadline, xid);
}

int Channel::sendWithBytes(std::uint32_t proc, xdrproc_t inProc, const void* in,
                           const void* bytes, std::size_t size,
                           Clock::time_point deadline, std::uint32_t& xid) {
  xid = 0;
  if (broken_) return VXI11_E_DISCONNECTED;
  // A call whose time is up sends nothing: its reply could only come late.
  if (Clock::now() >= deadline) return VXI11_E_TIMEOUT;
  if (size > 0x7FFFFFF0u) return VXI11_E_BAD_ARGUMENT;
  const std::uint32_t id = ++xid_;
  std::vector<char> message =
      encodeCall(id, prog_, vers_, proc, inProc, in, proto::kRecordMarkSize);
  if (message.size() < proto::kRecordMarkSize + 4) return VXI11_E_BAD_ARGUMENT;
  const std::size_t pad = (4 - size % 4) % 4;
  if (size > 0) {
    // The empty opaque's length word, the arguments' last, takes the
    // bytes' length.
    char* length = message.data() + message.size() - 4;
    for (int i = 0; i < 4; ++i)
      length[i] =
          static_cast<char>(static_cast<std::uint32_t>(size) >> (24 - 8 * i));
  }
  proto::putRecordMark(message.data(),
                       message.size() - proto::kRecordMarkSize + size + pad);
  static const char kZeros[4] = {};
  if (holding_) {
    held_.insert(held_.end(), message.begin(), message.end());
    const char* from = static_cast<const char*>(bytes);
    held_.insert(held_.end(), from, from + size);
    held_.insert(held_.end(), kZeros, kZeros + pad);
    heldXids_.push_back(id);
    xid = id;
    return VXI11_OK;
  }
  iovec parts[3] = {{message.data(), message.size()},
                    {const_cast<void*>(bytes), size},
                    {const_cast<char*>(kZeros), pad}};
  const int status = sendAll(parts, 3, deadline);
  if (status != VXI11_OK) return status;
  inFlight_[id];
  xid = id;
  return VXI11_OK;
}

int Channel::flush(Clock::time_point deadline) {
  holding_ = false;
  std::vector<char> calls = std::move(held_);
  std::vector<std::uint32_t> xids = std::move(heldXids_);
  held_.clear();
  heldXids_.clear();
  if (calls.empty()) return VXI11_OK;
  if (broken_) return VXI11_E_DISCONNECTED;
  iovec part{calls.data(), calls.size()};
  const int status = sendAll(&part, 1, deadline);
  if (status != VXI11_OK) return status;
  for (const std::uint32_t id : xids) inFlight_[id];
  return VXI11_OK;
}

void Channel::forget(std::uint32_t xid) { inFlight_.erase(xid); }

int Channel::receive(std::uint32_t xid, xdrproc_t outProc, void* out,
                     Clock::time_point deadline) {
  auto it = inFlight_.find(xid);
  if (it == inFlight_.end()) return VXI11_E_FAILED;
  if (!it->second.empty()) {
    const std::vector<char> record = std::move(it->second);
    inFlight_.erase(it);
    return decodeReply(record.data(), record.size(), xid, outProc, out);
  }
  // Replies to calls given up on, and records too short to be a reply, are
  // skipped; the deadline holds however many arrive.
  for (;;) {
    std::vector<char> record;
    const int status = nextRecord(deadline, record);
    if (status != VXI11_OK) {
      // The call is given up; a later reply to it is skipped.
      forget(xid);
      return status;
    }
    std::uint32_t replyXid = 0;
    if (record.size() < 4) continue;
    std::memcpy(&replyXid, record.data(), 4);
    replyXid = ntohl(replyXid);
    if (replyXid == xid) {
      forget(xid);
      return decodeReply(record.data(), record.size(), xid, outProc, out);
    }
    auto other = inFlight_.find(replyXid);
    if (other != inFlight_.end() && other->second.empty())
      other->second = std::move(record);
  }
}

int Channel::call(std::uint32_t proc, xdrproc_t inProc, const void* in,
                  xdrproc_t outProc, void* out, Clock::time_point deadline) {
  std::uint32_t xid = 0;
  const int status = send(proc, inProc, in, deadline, xid);
  if (status != VXI11_OK) return status;
  return receive(xid, outProc, out, deadline);
}

void Channel::release(xdrproc_t outProc, void* out) {
  xdr_free(outProc, static_cast<char*>(out));
}

}  // namespace vxi11::rpc
