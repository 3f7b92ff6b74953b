// ONC RPC messages: a call's header decoded, dispatched by program, version
// and procedure, and the reply encoded, with the RPC layer's own errors.
// A procedure answers with a reply and an effect: what the unit does about
// the call besides answering it, which the gateway carries out.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "vxi11/proto/deadline.h"
#include "vxi11/proto/xdr_proc.h"

namespace gw::sim::rpc {

using Bytes = std::vector<char>;
using Clock = vxi11::proto::Clock;

struct CallContext {
  std::uint64_t connection = 0;  // 0 for a UDP datagram
  bool udp = false;
  std::uint32_t xid = 0;  // the call's, as dispatch() decoded it
  // When the call is served; what a procedure's waits count from.
  Clock::time_point now{};
  // The caller's IPv4 address, most significant byte first.
  std::uint32_t peerAddress = 0;
};

// What goes back to the caller.
struct Reply {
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
};

// A service's name for a call whose reply waits (for a lock, for an
// instrument, for a connection), unique while it waits.
using WaitId = std::uint64_t;

// The reply to a call that waited, decided now.
struct Settled {
  WaitId wait = 0;
  Reply reply;
  int delayMs = 0;
  // It waits on, now until then (a read granted its lock that waits for
  // its instrument).
  std::optional<Clock::time_point> waitsUntil;
};

// A service request to send on the interrupt channel of a connection.
struct ServiceRequest {
  std::uint64_t connection = 0;
  std::string handle;  // the link's, as device_enable_srq gave it
};

// An interrupt channel to open for a connection: the unit connects to the
// client and calls it there.
struct IntrChannelOpen {
  std::uint64_t connection = 0;
  std::uint32_t address = 0;  // IPv4, most significant byte first
  std::uint16_t port = 0;
  std::uint32_t program = 0, version = 0;
  WaitId wait = 0;  // the create_intr_chan call, until connected
};

// What the unit does about the call besides answering it.
struct Effect {
  int delayMs = 0;           // the reply is held back this long
  bool rebootAfter = false;  // the unit reboots once this is answered
  bool powerCut = false;     // the unit goes down without a reply
  // The area being programmed until the reply goes: power lost before
  // then leaves it half written.
  std::optional<int> programming;
  // The reply waits: the service settles it, or is asked for it at this
  // time.
  std::optional<Clock::time_point> waitsUntil;
  WaitId wait = 0;
  // Replies to calls that waited, which this one decided.
  std::vector<Settled> settled;
  std::vector<ServiceRequest> serviceRequests;
  std::optional<IntrChannelOpen> intrOpen;
  // The interrupt channel of this connection ends.
  std::optional<std::uint64_t> intrClose;

  // Takes in what another effect asks besides its own reply.
  void add(Effect&& other);
};

struct Outcome {
  Reply reply;
  Effect effect;
};

using vxi11::proto::xdrProc;

// An outcome without results: an RPC error, no reply or a dropped line.
inline Outcome outcomeOf(Reply::Kind kind) {
  Outcome out;
  out.reply.kind = kind;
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

// The reply message to call `xid` (empty for NoReply and Drop).
Bytes encodeReply(std::uint32_t xid, const Reply& reply);

// A call message with null credentials, its arguments encoded by `proc`.
Bytes encodeCall(std::uint32_t xid, std::uint32_t program,
                 std::uint32_t version, std::uint32_t proc, xdrproc_t args,
                 void* in);

}  // namespace gw::sim::rpc
