// The library's decoding of a call on its interrupt channel, which any
// host that reaches the listener can send: the RPC call header, then
// DEVICE_INTR_SRQ's handle under its 40-byte bound, and the reply to it.
#include <cstdint>
#include <cstdlib>

#include "vxi11/intr_call.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const vxi11::intr::Call call =
      vxi11::intr::decode(reinterpret_cast<const char*>(data), size);
  if (call.handle.size() > vxi11::intr::kMaxHandle) std::abort();
  const auto reply = vxi11::intr::reply(call);
  // Every call but a non-call is answered.
  if (reply.empty() != (call.kind == vxi11::intr::Kind::NotCall)) std::abort();
  return 0;
}
