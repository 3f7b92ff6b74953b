/*
 * Takes one connection on a loopback listener and turns each record arriving on it into an
 * SrqCall. There is no thread behind it: accepting and reading happen in pump(), which runs only
 * inside waitForCalls() and waitForClose(). Between those calls, data stays in the socket, which
 * lets a test play a client that does not read. Decoded calls pile up in order over the object's
 * life.
 */
#include "intr_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/proto/xdr_proc.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;

SrqCall decodeCall(const vxi11::proto::Bytes& record) {
  SrqCall call;
  rpc_msg msg{};
  // Given these buffers, xdr_callmsg decodes the credentials into them instead of allocating
  // memory that would have to be freed.
  char cred[MAX_AUTH_BYTES], verf[MAX_AUTH_BYTES];
  msg.rm_call.cb_cred.oa_base = cred;
  msg.rm_call.cb_verf.oa_base = verf;
  XDR x;
  xdrmem_create(&x, const_cast<char*>(record.data()),
                static_cast<u_int>(record.size()), XDR_DECODE);
  if (xdr_callmsg(&x, &msg)) {
    call.program = static_cast<std::uint32_t>(msg.rm_call.cb_prog);
    call.version = static_cast<std::uint32_t>(msg.rm_call.cb_vers);
    call.procedure = static_cast<std::uint32_t>(msg.rm_call.cb_proc);
    Device_SrqParms parms{};
    if (xdr_Device_SrqParms(&x, &parms)) {
      call.decoded = true;
      // The handle is counted bytes, not a C string, and is copied before xdr_free releases it.
      call.handle.assign(parms.handle.handle_val ? parms.handle.handle_val : "",
                         parms.handle.handle_len);
      xdr_free(vxi11::proto::xdrProc(xdr_Device_SrqParms),
               reinterpret_cast<char*>(&parms));
    }
  }
  xdr_destroy(&x);
  return call;
}

}  // namespace

IntrServer::IntrServer(int receiveBuffer) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before listen() because the accepted socket inherits its buffer size from the listener.
  if (receiveBuffer > 0)
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                 sizeof receiveBuffer);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  // Port 0 lets the system choose a free one, which getsockname reads back; if a step fails, port_
  // stays 0.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
      ::listen(listener_, 4) == 0 &&
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len) == 0)
    port_ = ntohs(at.sin_port);
}

IntrServer::~IntrServer() {
  if (connection_ >= 0) ::close(connection_);
  if (listener_ >= 0) ::close(listener_);
}

bool IntrServer::pump(int ms) {
  if (closed_) return false;
  pollfd p{connection_ >= 0 ? connection_ : listener_, POLLIN, 0};
  // A quiet round is not an end, so it returns true.
  if (::poll(&p, 1, ms) <= 0) return true;
  if (connection_ < 0) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    connection_ = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &len,
                            SOCK_CLOEXEC);
    if (connection_ >= 0) {
      peerAddress_ = ntohl(peer.sin_addr.s_addr);
      ::fcntl(connection_, F_SETFL, ::fcntl(connection_, F_GETFL) | O_NONBLOCK);
    }
    return true;
  }
  using Receive = vxi11::proto::RecordReader::Receive;
  const Receive got = records_.receive(connection_);
  vxi11::proto::Bytes record;
  while (records_.next(record)) calls_.push_back(decodeCall(record));
  // Noted after the records are drained, so calls arriving just ahead of the close still count.
  if (got == Receive::Closed) closed_ = true;
  return !closed_;
}

bool IntrServer::waitForCalls(std::size_t count,
                              std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // `count` is a total since construction: with one call already in, waiting for 2 waits for one
  // more.
  while (calls_.size() < count && Clock::now() < deadline && pump(20)) {
  }
  return calls_.size() >= count;
}

bool IntrServer::waitForClose(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline && pump(20)) {
  }
  return closed_;
}

}  // namespace gw::test
