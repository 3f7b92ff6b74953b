#include "vxi11/rpc_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "vxi11/vxi11.h"

namespace vxi11::rpc {
namespace {

// libtirpc writes with write(), so a peer that closed the connection would
// raise SIGPIPE and end the caller's process.  Block it for the call and
// swallow one that the call itself raised.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~SigpipeGuard() {
    if (!wasPending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe, nullptr, &zero) == -1 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t old_;
  bool wasPending_ = false;
};

timeval toTimeval(int ms) {
  if (ms < 0) ms = 0;
  return timeval{ms / 1000, (ms % 1000) * 1000};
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
  // libtirpc expects a blocking socket and polls with the call's deadline.
  const int flags = fcntl(s, F_GETFL);
  if (flags < 0 || fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(s);
    return VXI11_E_CONNECT;
  }
  fd = s;
  return VXI11_OK;
}

int Channel::open(const sockaddr_in& to, std::uint32_t prog, std::uint32_t vers,
                  int connectMs, std::unique_ptr<Channel>& out) {
  out.reset();
  int fd = -1;
  const int status = connectTcp(to, connectMs, fd);
  if (status != VXI11_OK) return status;
  sockaddr_in peer = to;
  netbuf address{sizeof peer, sizeof peer, &peer};
  CLIENT* client = clnt_vc_create(fd, &address, prog, vers, 0, 0);
  if (client == nullptr) {
    close(fd);
    return VXI11_E_RPC;
  }
  clnt_control(client, CLSET_FD_CLOSE, nullptr);
  out.reset(new Channel(client, fd, to, prog, vers));
  return VXI11_OK;
}

// libtirpc's record stream, after a call timed out while waiting for a
// record, takes the next record for the rest of the one it waited for and
// so swallows the next reply.  A fresh client on the same connection
// starts at a record boundary again; the late reply is then skipped by its
// transaction id.
void Channel::renewClient() {
  clnt_control(client_, CLSET_FD_NCLOSE, nullptr);
  clnt_destroy(client_);
  netbuf address{sizeof peer_, sizeof peer_, &peer_};
  client_ = clnt_vc_create(fd_, &address, prog_, vers_, 0, 0);
  if (client_ == nullptr) {
    close(fd_);
    broken_ = true;
    return;
  }
  clnt_control(client_, CLSET_FD_CLOSE, nullptr);
}

Channel::~Channel() {
  SigpipeGuard guard;
  if (client_ != nullptr) clnt_destroy(client_);
}

int Channel::call(std::uint32_t proc, xdrproc_t inProc, const void* in,
                  xdrproc_t outProc, void* out, int timeoutMs) {
  if (broken_) return VXI11_E_DISCONNECTED;
  SigpipeGuard guard;
  const enum clnt_stat stat =
      clnt_call(client_, proc, inProc, const_cast<void*>(in), outProc,
                static_cast<char*>(out), toTimeval(timeoutMs));
  if (stat == RPC_SUCCESS) return VXI11_OK;
  rpc_err err{};
  clnt_geterr(client_, &err);
  const int status = statusFromRpc(stat, err.re_errno);
  if (status == VXI11_E_DISCONNECTED) broken_ = true;
  if (stat == RPC_TIMEDOUT) renewClient();
  return status;
}

void Channel::release(xdrproc_t outProc, void* out) {
  xdr_free(outProc, static_cast<char*>(out));
}

}  // namespace vxi11::rpc
