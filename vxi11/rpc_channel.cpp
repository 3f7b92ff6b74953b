#include "vxi11/rpc_channel.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "vxi11/vxi11.h"

namespace vxi11::rpc {
namespace {

// A call header with null credentials: ten XDR words.
constexpr std::size_t kCallHeader = 40;
constexpr std::uint32_t kLastFragment = 0x80000000u;

// ms until `deadline`, at least 0.
int msLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Waits for `events` on fd until the deadline; false when it passed, even
// with the fd ready, so a peer that never stops sending cannot hold a call.
bool waitFor(int fd, short events,
             std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, msLeft(deadline));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return true;  // the next I/O call reports the error
  }
}

enum clnt_stat acceptedStat(enum accept_stat stat) {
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

int connectTcp(const sockaddr_in& to, int timeoutMs, int& fd) {
  fd = -1;
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return VXI11_E_CONNECT;
  int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (rc != 0 && errno != EINPROGRESS) {
    close(s);
    return VXI11_E_CONNECT;
  }
  if (rc != 0) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - Clock::now())
                            .count();
      if (left <= 0) {
        close(s);
        return VXI11_E_TIMEOUT;
      }
      pollfd p{s, POLLOUT, 0};
      rc = poll(&p, 1, static_cast<int>(left));
      if (rc > 0) break;
      if (rc < 0 && errno != EINTR) {
        close(s);
        return VXI11_E_CONNECT;
      }
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 ||
        soError != 0) {
      close(s);
      return soError == ETIMEDOUT ? VXI11_E_TIMEOUT : VXI11_E_CONNECT;
    }
  }
  fd = s;
  return VXI11_OK;
}

std::vector<char> encodeCall(std::uint32_t xid, std::uint32_t prog,
                             std::uint32_t vers, std::uint32_t proc,
                             xdrproc_t inProc, const void* in) {
  const std::size_t size =
      xdr_sizeof(inProc, const_cast<void*>(in)) + kCallHeader;
  std::vector<char> out(size);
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
  xdrmem_create(&x, out.data(), static_cast<u_int>(size), XDR_ENCODE);
  const bool ok = xdr_callmsg(&x, &call) && inProc(&x, const_cast<void*>(in));
  const u_int used = ok ? xdr_getpos(&x) : 0;
  xdr_destroy(&x);
  out.resize(used);
  return out;
}

int Channel::open(const sockaddr_in& to, std::uint32_t prog, std::uint32_t vers,
                  int connectMs, std::unique_ptr<Channel>& out) {
  out.reset();
  int fd = -1;
  const int status = connectTcp(to, connectMs, fd);
  if (status != VXI11_OK) return status;
  std::random_device random;
  out.reset(new Channel(fd, prog, vers, random()));
  return VXI11_OK;
}

Channel::~Channel() {
  if (fd_ >= 0) close(fd_);
}

int Channel::lose(int status) {
  broken_ = true;
  return status;
}

int Channel::sendAll(const std::vector<char>& bytes,
                     Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // A peer that stops reading: a call cut short leaves the stream
      // unusable.
      if (!waitFor(fd_, POLLOUT, deadline))
        return sent == 0 ? VXI11_E_TIMEOUT : lose(VXI11_E_TIMEOUT);
    } else {
      return lose(VXI11_E_DISCONNECTED);
    }
  }
  return VXI11_OK;
}

// Moves one whole record out of what arrived; false when more must arrive
// first or the stream is unusable (then `status` says why).
bool Channel::takeRecord(std::vector<char>& record, int& status) {
  status = VXI11_OK;
  for (;;) {
    if (in_.size() < 4) return false;
    std::uint32_t mark = 0;
    std::memcpy(&mark, in_.data(), 4);
    mark = ntohl(mark);
    const std::size_t length = mark & ~kLastFragment;
    if (record_.size() + length > kMaxRecord) {
      status = lose(VXI11_E_BAD_REPLY);
      return false;
    }
    if (in_.size() < 4 + length) return false;
    record_.insert(record_.end(), in_.begin() + 4,
                   in_.begin() + 4 + static_cast<long>(length));
    in_.erase(in_.begin(), in_.begin() + 4 + static_cast<long>(length));
    if (mark & kLastFragment) {
      record.swap(record_);
      record_.clear();
      return true;
    }
  }
}

int Channel::nextRecord(Clock::time_point deadline, std::vector<char>& record) {
  for (;;) {
    int status = VXI11_OK;
    if (takeRecord(record, status)) return VXI11_OK;
    if (status != VXI11_OK) return status;
    if (!waitFor(fd_, POLLIN, deadline)) return VXI11_E_TIMEOUT;
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0)
      in_.insert(in_.end(), buffer, buffer + n);
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      return lose(VXI11_E_DISCONNECTED);
  }
}

int Channel::call(std::uint32_t proc, xdrproc_t inProc, const void* in,
                  xdrproc_t outProc, void* out, int timeoutMs) {
  if (broken_) return VXI11_E_DISCONNECTED;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  const std::uint32_t xid = ++xid_;
  const std::vector<char> body =
      encodeCall(xid, prog_, vers_, proc, inProc, in);
  if (body.empty()) return VXI11_E_BAD_ARGUMENT;
  // One fragment, the last.
  std::vector<char> message(4);
  const std::uint32_t mark =
      htonl(kLastFragment | static_cast<std::uint32_t>(body.size()));
  std::memcpy(message.data(), &mark, 4);
  message.insert(message.end(), body.begin(), body.end());
  int status = sendAll(message, deadline);
  if (status != VXI11_OK) return status;
  // Replies to earlier calls that timed out, and records too short to be a
  // reply, are skipped; the deadline holds however many arrive.
  for (;;) {
    std::vector<char> record;
    status = nextRecord(deadline, record);
    if (status != VXI11_OK) return status;
    std::uint32_t replyXid = 0;
    if (record.size() < 4) continue;
    std::memcpy(&replyXid, record.data(), 4);
    if (ntohl(replyXid) != xid) continue;

    char verifier[MAX_AUTH_BYTES];
    rpc_msg reply{};
    reply.acpted_rply.ar_verf.oa_base = verifier;
    reply.acpted_rply.ar_results.where = static_cast<char*>(out);
    reply.acpted_rply.ar_results.proc = outProc;
    XDR x;
    xdrmem_create(&x, record.data(), static_cast<u_int>(record.size()),
                  XDR_DECODE);
    const bool decoded = xdr_replymsg(&x, &reply);
    xdr_destroy(&x);
    if (!decoded) {
      release(outProc, out);
      return VXI11_E_BAD_REPLY;
    }
    if (reply.rm_reply.rp_stat != MSG_ACCEPTED)
      return statusFromRpc(RPC_AUTHERROR, 0);
    return statusFromRpc(acceptedStat(reply.acpted_rply.ar_stat), 0);
  }
}

void Channel::release(xdrproc_t outProc, void* out) {
  xdr_free(outProc, static_cast<char*>(out));
}

}  // namespace vxi11::rpc
