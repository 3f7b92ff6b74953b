// ONC RPC messages: a call's header decoded, dispatched by program, version
// and procedure, and the reply encoded, with the RPC layer's own errors.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/faults.h"
#include "vxi11/proto/xdr_proc.h"

namespace gw::sim {

using Bytes = std::vector<char>;

struct CallContext {
  std::uint64_t connection = 0;  // 0 for a UDP datagram
  bool udp = false;
  std::uint32_t xid = 0;  // the call's, as dispatch() decoded it
};

// What a procedure answers, and what the server does about it.
struct Outcome {
  enum class Kind {
    Success,    // results hold the encoded result
    NoReply,    // nothing is sent
    Drop,       // the connection is closed instead of a reply
    Malformed,  // a reply that does not decode
    ProcUnavail,
    GarbageArgs,
    ProgUnavail,
    ProgMismatch,
    SystemError,
  };
  Kind kind = Kind::Success;
  Bytes results;
  std::uint32_t low = 0, high = 0;  // versions served, for ProgMismatch
  int delayMs = 0;                  // reply held back this long
  bool rebootAfter = false;         // the unit reboots once this is answered
  bool powerCut = false;            // the unit goes down without a reply
  // The area being programmed until the reply goes: power lost before
  // then leaves it half written.
  std::optional<int> programming;
};

using vxi11::proto::xdrProc;

// An outcome without results: an RPC error, no reply or a dropped line.
inline Outcome outcomeOf(Outcome::Kind kind) {
  Outcome out;
  out.kind = kind;
  return out;
}

// Encodes `result` with `proc` as a successful outcome.
Outcome success(xdrproc_t proc, void* result);

// Turns a successful outcome into what an injected fault makes of it; a
// status fault is the procedure's own business.
void applyFault(Outcome& outcome, const std::optional<Fault>& fault);

// Decodes arguments with `proc` into `args`; frees them on failure.
bool decodeArgs(XDR* xdrs, xdrproc_t proc, void* args);

class Program {
 public:
  virtual ~Program() = default;
  virtual std::uint32_t number() const = 0;
  virtual std::uint32_t version() const = 0;
  // `args` is positioned at the call's arguments.
  virtual Outcome call(std::uint32_t proc, XDR* args,
                       const CallContext& context) = 0;
};

// Decodes one call message and runs it; nothing when the message is not a
// call that can be answered (the caller then stays silent).
struct Answer {
  std::uint32_t xid = 0;
  Outcome outcome;
};
std::optional<Answer> dispatch(const char* message, std::size_t size,
                               const std::vector<Program*>& programs,
                               const CallContext& context);

// The reply message for an answer (empty for NoReply and Drop).
Bytes encodeReply(const Answer& answer);

}  // namespace gw::sim
