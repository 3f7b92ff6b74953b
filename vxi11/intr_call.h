// The interrupt channel's calls as the library serves them: a record from
// the unit decoded (the RPC call header, then DEVICE_INTR_SRQ's handle),
// and the reply to it.  Untrusted input: a handle longer than the 40 bytes
// device_enable_srq can give is refused as garbage, whatever the record
// says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxi11::intr {

// The longest handle device_enable_srq takes.
inline constexpr std::size_t kMaxHandle = 40;

enum class Kind {
  Srq,           // DEVICE_INTR_SRQ with its handle
  Null,          // procedure 0
  NotCall,       // not a call message: no reply
  ProgUnavail,   // another program
  ProgMismatch,  // DEVICE_INTR of another version
  ProcUnavail,   // another procedure
  GarbageArgs,   // the handle does not decode
};

struct Call {
  Kind kind = Kind::NotCall;
  std::uint32_t xid = 0;
  std::vector<std::uint8_t> handle;
};

Call decode(const char* record, std::size_t size);

// The reply record, framed; empty for NotCall.
std::vector<char> reply(const Call& call);

}  // namespace vxi11::intr
