// The core channel's device procedures on a link to the bus: serial poll,
// trigger, clear, remote and local, locks, service requests and the
// gateway's bus commands.  The unit's own device answers them as it always
// did: "not supported", and its bus status two zero bytes.
#include "sim/bus/docmd.h"
#include "sim/services/core_replies.h"
#include "sim/services/core_service.h"
#include "vxi11/vxi11.h"

namespace gw::sim::services {

using rpc::decodeArgs;
using rpc::outcomeOf;
using rpc::Reply;
using rpc::xdrProc;

namespace {

// IEEE 488 command bytes. GTL, SDC and GET act only on devices addressed to listen, so an
// instrument must be addressed before they are sent; DCL reaches every device on the bus.
constexpr char kGtl = 0x01;
constexpr char kSdc = 0x04;
constexpr char kGet = 0x08;
constexpr char kDcl = 0x14;

// Expects one of the five procedures that generic() serves; whatever is not listed counts as
// device_local.
FaultOp faultOpOf(std::uint32_t proc) {
  switch (proc) {
    case CORE_DEVICE_READSTB:
      return FaultOp::DeviceReadstb;
    case CORE_DEVICE_TRIGGER:
      return FaultOp::DeviceTrigger;
    case CORE_DEVICE_CLEAR:
      return FaultOp::DeviceClear;
    case CORE_DEVICE_REMOTE:
      return FaultOp::DeviceRemote;
    default:
      return FaultOp::DeviceLocal;
  }
}

}  // namespace

// Serves the five procedures that share Device_GenericParms. What can be refused at once is
// answered here; the bus work sits in body, which whenUnlocked runs when no other link's lock is
// in the way.
Outcome CoreService::generic(std::uint32_t proc, XDR* args,
                             const CallContext& context) {
  Device_GenericParms p{};
  if (!decodeArgs(args, xdrProc(xdr_Device_GenericParms), &p))
    return outcomeOf(Reply::Kind::GarbageArgs);
  // A serial poll is answered with a different reply structure from the other four, so errors must
  // be built to match. The two lambdas have different types, and ErrorReply gives both branches a
  // common one.
  const ErrorReply error =
      proc == CORE_DEVICE_READSTB
          ? ErrorReply([](int e) { return readStbReply(e); })
          : ErrorReply([](int e) { return errorOnly(e); });
  const FaultedCall call(faults_, faultOpOf(proc));
  int status = VXI11_OK;
  const Link* link = links_.own(p.lid, context.connection);
  // The fault is asked before the link is judged, so a status fault also answers a call with an
  // invalid link.
  if (!call.proceeds(status)) return call.reply(error(status));
  if (link == nullptr) return call.reply(error(VXI11_INVALID_LINK));
  const Target target = link->target;
  // The interface has no status byte of its own to poll.
  if (target.kind == Target::Kind::Gateway ||
      (target.kind == Target::Kind::Interface && proc == CORE_DEVICE_READSTB))
    return call.reply(error(VXI11_NOT_SUPPORTED));

  // Captures copies and not the link pointer, since body may run after a wait, when p and link are
  // no longer there to use.
  const auto body = [this, proc, target, error](rpc::WaitId,
                                                Clock::time_point) {
    const bool instrument = target.kind == Target::Kind::Instrument;
    // REN is the system controller's own line; the rest needs control.
    const bool renOnly = !instrument && (proc == CORE_DEVICE_REMOTE ||
                                         proc == CORE_DEVICE_LOCAL);
    if (!bus_.inCharge() && !renOnly) return error(VXI11_IO_ERROR);
    // Only an instrument gets here with this procedure, since the interface was refused above;
    // target.address is therefore meaningful.
    if (proc == CORE_DEVICE_READSTB)
      return readStbReply(VXI11_OK, bus_.at(target.address)->serialPoll());
    // An instrument goes to remote when it is addressed to listen while REN is on, so REN is set
    // before the addressing. The interface's own link addresses nobody: its trigger reaches
    // whoever is listening already.
    if (instrument) {
      if (proc == CORE_DEVICE_REMOTE) bus_.setRen(true);
      bus_.addressListener(target.address);
    }
    switch (proc) {
      case CORE_DEVICE_TRIGGER:
        bus_.command(std::string(1, kGet));
        break;
      case CORE_DEVICE_CLEAR:
        // One instrument is cleared selectively; the interface clears all.
        bus_.command(std::string(1, instrument ? kSdc : kDcl));
        break;
      // This matters for the interface's link; for an instrument REN is already on by now.
      case CORE_DEVICE_REMOTE:
        bus_.setRen(true);
        break;
      // GTL returns the one addressed instrument to local and leaves REN on. On the interface's
      // link REN is dropped, which returns the whole bus to local.
      case CORE_DEVICE_LOCAL:
        if (instrument)
          bus_.command(std::string(1, kGtl));
        else
          bus_.setRen(false);
        break;
    }
    return errorOnly(VXI11_OK);
  };
  return whenUnlocked(p.lid, p.flags & VXI11_FLAG_WAITLOCK, p.lock_timeout,
                      context, call, body, error);
}

Outcome CoreService::lock(XDR* args, const CallContext& context) {
  Device_LockParms p{};
  if (!decodeArgs(args, xdrProc(xdr_Device_LockParms), &p))
    return outcomeOf(Reply::Kind::GarbageArgs);
  const FaultedCall call(faults_, FaultOp::DeviceLock);
  int status = VXI11_OK;
  Link* link = links_.own(p.lid, context.connection);
  if (!call.proceeds(status)) return call.reply(errorOnly(status));
  if (link == nullptr) return call.reply(errorOnly(VXI11_INVALID_LINK));
  if (link->target.kind == Target::Kind::Gateway)
    return call.reply(errorOnly(VXI11_NOT_SUPPORTED));
  const int lid = p.lid;
  // A lock request waits for another link's lock up to its lock_timeout,
  // with or without the waitlock flag.
  return whenUnlocked(
      lid, true, p.lock_timeout, context, call,
      [this, lid](rpc::WaitId, Clock::time_point) {
        // Looked up again by number, because the link may have been destroyed while the request
        // waited and a kept pointer would dangle.
        Link* holder = links_.find(lid);
        if (holder == nullptr) return errorOnly(VXI11_INVALID_LINK);
        holder->locked = true;
        return errorOnly(VXI11_OK);
      },
      [](int e) { return errorOnly(e); });
}

// Never waits: a link that holds no lock gets VXI11_NO_LOCK_HELD at once, whatever other links
// hold.
Outcome CoreService::unlock(XDR* args, const CallContext& context) {
  Device_Link lid = 0;
  if (!decodeArgs(args, xdrProc(xdr_Device_Link), &lid))
    return outcomeOf(Reply::Kind::GarbageArgs);
  const FaultedCall call(faults_, FaultOp::DeviceUnlock);
  int status = VXI11_OK;
  Link* link = links_.own(lid, context.connection);
  if (!call.proceeds(status)) return call.reply(errorOnly(status));
  if (link == nullptr) return call.reply(errorOnly(VXI11_INVALID_LINK));
  if (link->target.kind == Target::Kind::Gateway)
    return call.reply(errorOnly(VXI11_NOT_SUPPORTED));
  if (!link->locked) return call.reply(errorOnly(VXI11_NO_LOCK_HELD));
  // Cleared before locksReleased is called, so that calls waiting for the lock find it gone.
  link->locked = false;
  locksReleased(context.now);
  return call.reply(errorOnly(VXI11_OK));
}

// Takes effect without regard to locks, as it does not go through whenUnlocked.
Outcome CoreService::enableSrq(XDR* args, const CallContext& context) {
  Device_EnableSrqParms p{};
  const auto proc = xdrProc(xdr_Device_EnableSrqParms);
  if (!decodeArgs(args, proc, &p)) return outcomeOf(Reply::Kind::GarbageArgs);
  // Built with its length, since the handle is opaque data and may contain zero bytes. It is
  // copied because xdr_free releases the decoded one.
  const std::string handle(p.handle.handle_val ? p.handle.handle_val : "",
                           p.handle.handle_len);
  const int lid = p.lid;
  const bool enable = p.enable;
  xdr_free(proc, reinterpret_cast<char*>(&p));

  const FaultedCall call(faults_, FaultOp::DeviceEnableSrq);
  int status = VXI11_OK;
  Link* link = links_.own(lid, context.connection);
  if (!call.proceeds(status)) return call.reply(errorOnly(status));
  if (link == nullptr) return call.reply(errorOnly(VXI11_INVALID_LINK));
  if (link->target.kind == Target::Kind::Gateway)
    return call.reply(errorOnly(VXI11_NOT_SUPPORTED));
  link->srqEnabled = enable;
  // Disabling forgets the handle, so a later enable cannot pick up an old one.
  link->srqHandle = enable ? handle : std::string();
  return call.reply(errorOnly(VXI11_OK));
}

// Copies all it needs and frees the arguments first, because the command may run only after a lock
// wait. Checks that depend on the link's target come before that wait, so an unsupported command
// is refused at once even while another link holds the lock.
Outcome CoreService::docmd(XDR* args, const CallContext& context) {
  Device_DocmdParms p{};
  const auto proc = xdrProc(xdr_Device_DocmdParms);
  if (!decodeArgs(args, proc, &p)) return outcomeOf(Reply::Kind::GarbageArgs);
  const int lid = p.lid;
  const int cmd = p.cmd;
  const int flags = p.flags;
  const unsigned lockTimeout = p.lock_timeout;
  const bool networkOrder = p.network_order;
  const std::string in(p.data_in.data_in_val ? p.data_in.data_in_val : "",
                       p.data_in.data_in_len);
  xdr_free(proc, reinterpret_cast<char*>(&p));

  const FaultedCall call(faults_, FaultOp::Docmd);
  int error = VXI11_OK;
  const Link* link = links_.own(lid, context.connection);
  if (!call.proceeds(error)) return call.reply(docmdReply(error));
  if (link == nullptr) return call.reply(docmdReply(VXI11_INVALID_LINK));
  if (link->target.kind == Target::Kind::Gateway) {
    // The bus status word of the unit's own device: nothing is attached
    // to it.
    if (cmd != DOCMD_BUS_STATUS)
      return call.reply(docmdReply(VXI11_NOT_SUPPORTED));
    return call.reply(docmdReply(VXI11_OK, std::string(2, '\0')));
  }
  // An instrument's link asks the bus's status; the rest is the
  // interface's business.
  if (link->target.kind == Target::Kind::Instrument && cmd != DOCMD_BUS_STATUS)
    return call.reply(docmdReply(VXI11_NOT_SUPPORTED));
  return whenUnlocked(
      lid, flags & VXI11_FLAG_WAITLOCK, lockTimeout, context, call,
      [this, cmd, in, networkOrder](rpc::WaitId, Clock::time_point) {
        std::string out;
        // Runs the command on the bus. The status and whatever bytes were put in out go back in
        // one reply.
        const int status = bus::docmd(bus_, cmd, in, networkOrder, out);
        return docmdReply(status, out);
      },
      [](int e) { return docmdReply(e); });
}

}  // namespace gw::sim::services
