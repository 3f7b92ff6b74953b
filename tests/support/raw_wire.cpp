/*
 * Builds and reads 32-bit words in network order, pushes bytes at a socket without draining its
 * replies, and holds a loopback port on which nothing listens.
 */
#include "tests/support/raw_wire.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gw::test {

void putWord(Bytes& out, std::uint32_t w) {
  w = htonl(w);
  const char* p = reinterpret_cast<const char*>(&w);
  out.insert(out.end(), p, p + 4);
}

Bytes words(std::initializer_list<std::uint32_t> list) {
  Bytes out;
  for (std::uint32_t w : list) putWord(out, w);
  return out;
}

std::uint32_t wordAt(const Bytes& in, std::size_t at) {
  std::uint32_t w = 0;
  // With 6 bytes in hand, a word at 4 would need 8, so w stays 0.
  if (in.size() >= at + 4) std::memcpy(&w, in.data() + at, 4);
  return ntohl(w);
}

std::size_t sendUnread(int fd, const Bytes& bytes,
                       std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  std::size_t sent = 0;
  while (sent < bytes.size() && Clock::now() < deadline) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    // A full send buffer or a signal is worth another try; any other error ends the loop with the
    // count so far.
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd p{fd, POLLOUT, 0};
    // The 50 ms cap brings the loop back to its deadline even if the socket never becomes
    // writable.
    poll(&p, 1, 50);
  }
  return sent;
}

RefusingPort::RefusingPort()
    : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Binding to port 0 lets the kernel pick a free port, which getsockname() then reads back.
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace gw::test
