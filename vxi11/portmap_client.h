// The portmapper look-up (program 100000 version 2, GETPORT) over TCP.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "vxi11/proto/deadline.h"

namespace vxi11::portmap {

// Asks the portmapper at `portmapper` for the TCP port of prog/vers,
// connection and call both over by the deadline; a program that is not
// registered gives VXI11_E_NO_SERVICE.
int getTcpPort(const sockaddr_in& portmapper, std::uint32_t prog,
               std::uint32_t vers, proto::Clock::time_point deadline,
               std::uint16_t& port);

}  // namespace vxi11::portmap
