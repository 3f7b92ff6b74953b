/*
 * Answers calls on the abort channel by decoding the link id and handing it to the core service,
 * which ends what that link waits for. The fault table is asked first, and the reply carries both
 * its effect and the abort's.
 */
#include "sim/services/async_service.h"

#include "sim/faulted_call.h"
#include "sim/services/core_replies.h"
#include "vxi11/proto/rpc/vxi11_core.h"

namespace gw::sim::services {

std::uint32_t AsyncService::number() const { return DEVICE_ASYNC; }
std::uint32_t AsyncService::version() const { return DEVICE_ASYNC_VERSION; }

Outcome AsyncService::call(std::uint32_t proc, XDR* args, const CallContext&) {
  if (proc == 0) return rpc::success(rpc::xdrProc(xdr_void), nullptr);
  if (proc != ASYNC_DEVICE_ABORT)
    return rpc::outcomeOf(rpc::Reply::Kind::ProcUnavail);
  Device_Link lid = 0;
  if (!rpc::decodeArgs(args, rpc::xdrProc(xdr_Device_Link), &lid))
    return rpc::outcomeOf(rpc::Reply::Kind::GarbageArgs);
  const FaultedCall call(faults_, FaultOp::DeviceAbort);
  int status = 0;
  rpc::Effect ended;
  // A status fault answers instead, and nothing is aborted.
  if (call.proceeds(status)) status = core_.abort(lid, ended);
  Outcome out = call.reply(errorOnly(status));
  // Added to the effect, not assigned, so whatever call.reply put there is kept.
  out.effect.add(std::move(ended));
  return out;
}

}  // namespace gw::sim::services
