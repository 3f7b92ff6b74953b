/*
 * Serves the core channel's procedures, including calls whose reply must wait for a lock, an
 * instrument or an interrupt connection. A call that cannot be answered yet is parked in waits_
 * with closures that finish it, and an outcome with waitsUntil goes back in place of a reply.
 * Later events take the wait out and decide it; a closed connection drops its own waits
 * unanswered. What an event decides for other calls gathers in sideEffect_, which is reset on
 * entry and handed over at the end. A wait keeps its call's fault, which shapes the answer once it
 * is given.
 */
#include "sim/services/core_service.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "sim/bus/docmd.h"
#include "sim/services/core_replies.h"
#include "sim/services/read_piece.h"
#include "vxi11/proto/wire_enum.h"
#include "vxi11/vxi11.h"

namespace gw::sim::services {

using rpc::decodeArgs;
using rpc::outcomeOf;
using rpc::Reply;
using rpc::xdrProc;

namespace {

// A reply that waits, under `id`, until `until` at the latest.
Outcome waiting(rpc::WaitId id, rpc::Clock::time_point until) {
  // NoReply alone would also fit a call that is never answered; the deadline marks this one as
  // postponed, and whenUnlocked and locksReleased test for it.
  Outcome out = outcomeOf(Reply::Kind::NoReply);
  out.effect.waitsUntil = until;
  out.effect.wait = id;
  return out;
}

rpc::Clock::time_point after(rpc::Clock::time_point now, unsigned ms,
                             unsigned maxMs) {
  return now + std::chrono::milliseconds(std::min(ms, maxMs));
}

}  // namespace

std::uint32_t CoreService::number() const { return DEVICE_CORE; }
std::uint32_t CoreService::version() const { return DEVICE_CORE_VERSION; }

Outcome CoreService::call(std::uint32_t proc, XDR* args,
                          const CallContext& context) {
  sideEffect_ = {};
  Outcome out;
  switch (proc) {
    case 0:
      out = rpc::success(xdrProc(xdr_void), nullptr);
      break;
    case CORE_CREATE_LINK:
      out = createLink(args, context);
      break;
    case CORE_DEVICE_WRITE:
      out = write(args, context);
      break;
    case CORE_DEVICE_READ:
      out = read(args, context);
      break;
    case CORE_DEVICE_READSTB:
    case CORE_DEVICE_TRIGGER:
    case CORE_DEVICE_CLEAR:
    case CORE_DEVICE_REMOTE:
    case CORE_DEVICE_LOCAL:
      out = generic(proc, args, context);
      break;
    case CORE_DEVICE_LOCK:
      out = lock(args, context);
      break;
    case CORE_DEVICE_UNLOCK:
      out = unlock(args, context);
      break;
    case CORE_DEVICE_ENABLE_SRQ:
      out = enableSrq(args, context);
      break;
    case CORE_DEVICE_DOCMD:
      out = docmd(args, context);
      break;
    case CORE_DESTROY_LINK:
      out = destroyLink(args, context);
      break;
    case CORE_CREATE_INTR_CHAN:
      out = createIntrChan(args, context);
      break;
    case CORE_DESTROY_INTR_CHAN:
      out = destroyIntrChan(context);
      break;
    default:
      return outcomeOf(Reply::Kind::ProcUnavail);
  }
  // Runs after the handler, so that service requests raised while it ran leave with this same
  // outcome. They are put into sideEffect_, hence the merge comes last.
  collectServiceRequests();
  out.effect.add(std::move(sideEffect_));
  return out;
}

// --- links --------------------------------------------------------------

Outcome CoreService::createLink(XDR* args, const CallContext& context) {
  Create_LinkParms p{};
  const auto proc = xdrProc(xdr_Create_LinkParms);
  if (!decodeArgs(args, proc, &p)) return outcomeOf(Reply::Kind::GarbageArgs);
  const std::string device = p.device ? p.device : "";
  const bool lockDevice = p.lockDevice;
  const unsigned lockTimeout = p.lock_timeout;
  xdr_free(proc, reinterpret_cast<char*>(&p));

  const std::uint16_t abortPort = ports_.async;
  const auto reply = [abortPort](int error, int lid) {
    return linkReply(error, lid, abortPort, kMaxRecvSize);
  };
  const FaultedCall call(faults_, FaultOp::CreateLink);
  int status = 0;
  if (!call.proceeds(status)) return call.reply(reply(status, 0));
  const Resolved to =
      resolveDevice(device, model_.interfaceName(), bus_.instruments());
  if (!to.target) return call.reply(reply(to.error, 0));
  // Checked before any wait, so that no client sits out a lock timeout when the table is already
  // full. make checks again, since the table can fill up meanwhile.
  if (links_.full()) return call.reply(reply(VXI11_OUT_OF_RESOURCES, 0));

  // The unit's own device takes no locks, as it never did.
  const Target target = *to.target;
  const bool lock = lockDevice && target.kind != Target::Kind::Gateway;
  // Opens the link, now or when locksReleased resumes the wait. It captures by value because this
  // frame is gone by then. It returns the bare reply: the immediate path passes it through
  // call.reply, the delayed one through settle, so the fault shapes it once.
  auto make = [this, connection = context.connection, device, target, lock,
               reply](rpc::WaitId, Clock::time_point) {
    const std::optional<int> lid = links_.add(connection, device, target);
    if (!lid) return reply(VXI11_OUT_OF_RESOURCES, 0);
    links_.find(*lid)->locked = lock;
    return reply(VXI11_OK, *lid);
  };
  // A link that asks for no lock opens even on a locked device. The new link has no id yet, so -1
  // is passed where an existing link would exclude itself.
  if (!lock || !links_.lockedAgainst(target, -1))
    return call.reply(make(0, context.now));
  if (lockTimeout == 0) return call.reply(reply(VXI11_DEVICE_LOCKED, 0));
  Waits::Wait w;
  w.what = Waits::For::Lock;
  w.connection = context.connection;
  w.target = target;
  w.until = after(context.now, lockTimeout, kMaxBusWaitMs);
  w.fault = call.fault();
  w.resume = make;
  w.expire = [reply] { return reply(VXI11_DEVICE_LOCKED, 0); };
  w.end = [reply](int error) { return reply(error, 0); };
  const rpc::Clock::time_point until = w.until;
  return waiting(waits_.add(std::move(w)), until);
}

Outcome CoreService::destroyLink(XDR* args, const CallContext& context) {
  Device_Link lid = 0;
  if (!decodeArgs(args, xdrProc(xdr_Device_Link), &lid))
    return outcomeOf(Reply::Kind::GarbageArgs);
  const FaultedCall call(faults_, FaultOp::DestroyLink);
  int error = VXI11_OK;
  if (call.proceeds(error)) {
    if (const Link* link = links_.own(lid, context.connection)) {
      // The flag is saved because erase destroys the link. The link's own waits end first, or
      // locksReleased could resume a call whose link is gone. Its lock counts until the erase, so
      // other calls are released only afterwards.
      const bool locked = link->locked;
      endWaitsOf(lid, VXI11_INVALID_LINK);
      links_.erase(lid);
      if (locked) locksReleased(context.now);
    } else {
      error = VXI11_INVALID_LINK;
    }
  }
  return call.reply(errorOnly(error));
}

// The connection's waits are taken out before its locks are released, so that locksReleased
// resumes only calls of other connections. Its interrupt entry goes before collectServiceRequests,
// which then queues nothing for it.
rpc::Effect CoreService::connectionClosed(std::uint64_t connection,
                                          Clock::time_point now) {
  sideEffect_ = {};
  // Nobody is left to answer the calls it had waiting.
  for (const rpc::WaitId id : waits_.where([connection](const Waits::Wait& w) {
         return w.connection == connection;
       }))
    waits_.take(id);
  const bool locks = links_.eraseConnection(connection);
  if (intr_.erase(connection) != 0) sideEffect_.intrClose = connection;
  if (locks) locksReleased(now);
  collectServiceRequests();
  return std::move(sideEffect_);
}

// Nothing is settled here, and no lock release is run, as no wait is left to resume.
void CoreService::clear() {
  links_.clear();
  waits_.clear();
  intr_.clear();
  bus_.controllerRestart();
}

// --- waits --------------------------------------------------------------

Outcome CoreService::whenUnlocked(int lid, bool wait, unsigned lockTimeoutMs,
                                  const CallContext& context,
                                  const FaultedCall& call, Body body,
                                  ErrorReply error) {
  // The caller must have checked lid, as the result is used without a null test. Passing lid on to
  // lockedAgainst keeps a link from being blocked by its own lock.
  const Link* link = links_.find(lid);
  if (!links_.lockedAgainst(link->target, lid)) {
    Outcome out = body(0, context.now);
    // A call that waits on meets its fault once it is answered.
    return out.effect.waitsUntil ? out : call.reply(std::move(out));
  }
  if (!wait || lockTimeoutMs == 0)
    return call.reply(error(VXI11_DEVICE_LOCKED));
  Waits::Wait w;
  w.what = Waits::For::Lock;
  w.lid = lid;
  w.connection = link->connection;
  w.target = link->target;
  w.until = after(context.now, lockTimeoutMs, kMaxBusWaitMs);
  w.fault = call.fault();
  w.resume = std::move(body);
  w.expire = [error] { return error(VXI11_DEVICE_LOCKED); };
  w.end = error;
  const rpc::Clock::time_point until = w.until;
  return waiting(waits_.add(std::move(w)), until);
}

Outcome CoreService::waitForInstrument(rpc::WaitId self, int lid,
                                       Clock::time_point until,
                                       const std::optional<Fault>& fault,
                                       std::function<Outcome()> expire,
                                       ErrorReply end) {
  const Link* link = links_.find(lid);
  Waits::Wait w;
  w.what = Waits::For::Instrument;
  w.lid = lid;
  w.connection = link->connection;
  w.target = link->target;
  w.until = until;
  w.fault = fault;
  w.expire = std::move(expire);
  w.end = std::move(end);
  // A self of 0 means that the call has not waited before and needs a new id. A call that already
  // waited for a lock is known by its id, so the new wait goes under the same one. No resume is
  // set, since locksReleased picks only Lock waits.
  rpc::WaitId id = self;
  if (id == 0)
    id = waits_.add(std::move(w));
  else
    waits_.put(id, std::move(w));
  return waiting(id, until);
}

void CoreService::locksReleased(Clock::time_point now) {
  for (const rpc::WaitId id : waits_.where(
           [](const Waits::Wait& w) { return w.what == Waits::For::Lock; })) {
    // Looked up afresh for each id, because a call resumed earlier in the loop can change the
    // locks. With two createLink calls waiting to lock gpib0,5, the first takes the lock, and the
    // second then finds it held and stays waiting.
    const auto it = waits_.all().find(id);
    if (it == waits_.all().end() ||
        links_.lockedAgainst(it->second.target, it->second.lid))
      continue;
    Waits::Wait w = *waits_.take(id);
    Outcome out = w.resume(id, now);
    if (out.effect.waitsUntil) {
      // Granted its lock, it waits on for its instrument.
      sideEffect_.settled.push_back({id, {}, 0, out.effect.waitsUntil});
      continue;
    }
    settle(id, out, w.fault);
  }
}

// Applies the fault kept with the wait and passes on only the reply and its delay. The empty last
// field sets a final answer apart from the entry locksReleased makes with a new deadline.
void CoreService::settle(rpc::WaitId id, const Outcome& outcome,
                         const std::optional<Fault>& fault) {
  const Outcome shaped = FaultedCall(faults_, fault).reply(outcome);
  sideEffect_.settled.push_back(
      {id, shaped.reply, shaped.effect.delayMs, std::nullopt});
}

void CoreService::endWaitsOf(int lid, int error) {
  for (const rpc::WaitId id :
       waits_.where([lid](const Waits::Wait& w) { return w.lid == lid; })) {
    Waits::Wait w = *waits_.take(id);
    settle(id, w.end(error), w.fault);
  }
}

// A wait settled in the meantime is no longer there, and a late timer then gets NoReply. The merge
// has to follow expire, which may itself write to sideEffect_, as the one from createIntrChan does
// to close the channel.
Outcome CoreService::due(rpc::WaitId id, Clock::time_point) {
  sideEffect_ = {};
  std::optional<Waits::Wait> w = waits_.take(id);
  if (!w) return outcomeOf(Reply::Kind::NoReply);
  Outcome out = FaultedCall(faults_, w->fault).reply(w->expire());
  collectServiceRequests();
  out.effect.add(std::move(sideEffect_));
  return out;
}

int CoreService::abort(int lid, rpc::Effect& effect) {
  sideEffect_ = {};
  if (links_.find(lid) == nullptr) return VXI11_INVALID_LINK;
  endWaitsOf(lid, VXI11_ABORT);
  effect.add(std::move(sideEffect_));
  return VXI11_OK;
}

// --- service requests and the interrupt channel ---------------------------

void CoreService::collectServiceRequests() {
  using Kind = Target::Kind;
  // A request from the instrument at gpib0,5 reaches links to gpib0 and gpib0,5 but not gpib0,6.
  // Two such links on one connection give two entries, each with its own handle. The channel needs
  // an entry in intr_ but need not be up, so requests count while it connects.
  for (const bus::Address& raised : bus_.takeServiceRequests()) {
    for (const auto& [lid, link] : links_.all()) {
      if (!link.srqEnabled || intr_.count(link.connection) == 0) continue;
      const bool reaches = link.target.kind == Kind::Interface ||
                           (link.target.kind == Kind::Instrument &&
                            link.target.address == raised);
      if (reaches)
        sideEffect_.serviceRequests.push_back(
            {link.connection, link.srqHandle});
    }
  }
}

Outcome CoreService::createIntrChan(XDR* args, const CallContext& context) {
  Device_RemoteFunc p{};
  if (!decodeArgs(args, xdrProc(xdr_Device_RemoteFunc), &p))
    return outcomeOf(Reply::Kind::GarbageArgs);
  const FaultedCall call(faults_, FaultOp::CreateIntrChan);
  int status = VXI11_OK;
  const std::uint64_t connection = context.connection;
  if (!call.proceeds(status)) return call.reply(errorOnly(status));
  if (intr_.count(connection) != 0)
    return call.reply(errorOnly(VXI11_CHANNEL_ALREADY_ESTABLISHED));
  if (vxi11::proto::wireValue(p.progFamily) != DEVICE_TCP)
    return call.reply(errorOnly(VXI11_NOT_SUPPORTED));
  // The unit calls back only the host the call came from, so that no
  // client can point it at another.
  if (p.hostAddr != context.peerAddress || p.hostPort == 0 ||
      p.hostPort > 65535)
    return call.reply(errorOnly(VXI11_PARAMETER_ERROR));
  // Entered before it is up, so that a second create is refused while the first still connects.
  // The range test has to precede the cast, which would turn 65537 into port 1.
  intr_[connection] = {p.hostAddr, static_cast<std::uint16_t>(p.hostPort),
                       false};

  Waits::Wait w;
  w.what = Waits::For::Connection;
  w.connection = connection;
  w.until = context.now + std::chrono::milliseconds(kIntrConnectMs);
  w.fault = call.fault();
  w.expire = [this, connection] {
    intr_.erase(connection);
    sideEffect_.intrClose = connection;
    return errorOnly(VXI11_CHANNEL_NOT_ESTABLISHED);
  };
  w.end = [](int error) { return errorOnly(error); };
  const rpc::Clock::time_point until = w.until;
  const rpc::WaitId id = waits_.add(std::move(w));
  Outcome out = waiting(id, until);
  out.effect.intrOpen = rpc::IntrChannelOpen{
      connection, p.hostAddr, static_cast<std::uint16_t>(p.hostPort),
      p.progNum,  p.progVers, id};
  return out;
}

// A failed connection loses its entry, so that a new attempt is not refused as already
// established. If the wait has already run out, the loop finds nothing to settle.
rpc::Effect CoreService::intrConnected(std::uint64_t connection, bool up) {
  sideEffect_ = {};
  const auto it = intr_.find(connection);
  if (it != intr_.end()) {
    if (up)
      it->second.up = true;
    else
      intr_.erase(it);
  }
  for (const rpc::WaitId id : waits_.where([connection](const Waits::Wait& w) {
         return w.what == Waits::For::Connection && w.connection == connection;
       })) {
    Waits::Wait w = *waits_.take(id);
    settle(id, errorOnly(up ? VXI11_OK : VXI11_CHANNEL_NOT_ESTABLISHED),
           w.fault);
  }
  return std::move(sideEffect_);
}

Outcome CoreService::destroyIntrChan(const CallContext& context) {
  const FaultedCall call(faults_, FaultOp::DestroyIntrChan);
  int status = VXI11_OK;
  if (!call.proceeds(status)) return call.reply(errorOnly(status));
  const std::uint64_t connection = context.connection;
  // The erase doubles as the test for a channel. A create still waiting is settled through
  // sideEffect_, while this call's own answer goes into out.
  if (intr_.erase(connection) == 0)
    return call.reply(errorOnly(VXI11_CHANNEL_NOT_ESTABLISHED));
  // A channel still connecting ends before it stood.
  for (const rpc::WaitId id : waits_.where([connection](const Waits::Wait& w) {
         return w.what == Waits::For::Connection && w.connection == connection;
       })) {
    Waits::Wait w = *waits_.take(id);
    settle(id, errorOnly(VXI11_CHANNEL_NOT_ESTABLISHED), w.fault);
  }
  Outcome out = call.reply(errorOnly(VXI11_OK));
  out.effect.intrClose = connection;
  return out;
}

}  // namespace gw::sim::services
