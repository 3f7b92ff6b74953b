// Discovery's judgement of a datagram that answers its broadcast.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

#include "vxi11/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The datagram's own transaction id as the one asked for, so that
  // replies get past that first check.
  std::uint32_t xid = 0;
  if (size >= 4) std::memcpy(&xid, data, 4);
  vxi11::discovery::acceptReply(data, size, ntohl(xid));
  return 0;
}
