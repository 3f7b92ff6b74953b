// Sockets as the network part opens them.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "vxi11/proto/unique_fd.h"

namespace gw::sim::net {

void setNonBlocking(int fd);

// A socket of `type` bound to `address` and `port` (0: any free one),
// listening when it is a stream, non-blocking; the port it got in `bound`.
// Empty when any step fails.
vxi11::proto::UniqueFd openSocket(int type, in_addr_t address, int port,
                                  std::uint16_t& bound);

}  // namespace gw::sim::net
