/*
 * Opens IPv4 sockets ready for a poll() loop: openSocket() binds one, makes a stream listen, and
 * switches it to non-blocking through setNonBlocking().
 */
#include "sim/net/sockets.h"

#include <fcntl.h>
#include <sys/socket.h>

namespace gw::sim::net {

using vxi11::proto::UniqueFd;

void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

UniqueFd openSocket(int type, in_addr_t address, int port,
                    std::uint16_t& bound) {
  UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  const int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof sa;
  // getsockname() overwrites `sa` with the real address, so with port 0 `bound` gets the port the
  // kernel picked; a datagram socket skips listen().
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      (type == SOCK_STREAM && ::listen(fd.get(), 16) != 0) ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return UniqueFd();
  setNonBlocking(fd.get());
  bound = ntohs(sa.sin_port);
  return fd;
}

}  // namespace gw::sim::net
