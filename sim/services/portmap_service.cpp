/*
 * Answers portmapper calls from a table built afresh for each lookup out of the unit's current
 * ports, so nothing is ever registered or removed. GETPORT, DUMP and a forwarded call go through a
 * FaultedCall, which may stop the normal answer or alter it; NULL, SET and UNSET do not. What
 * carries over from one call to the next is the xid and fault of the last UDP GETPORT.
 */
#include "sim/services/portmap_service.h"

#include "sim/faulted_call.h"
#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/proto/rpc/portmap.h"
#include "vxi11/proto/rpc/vxi11_core.h"

namespace gw::sim::services {

using rpc::decodeArgs;
using rpc::outcomeOf;
using rpc::Reply;
using rpc::success;
using rpc::xdrProc;

std::uint32_t PortmapService::number() const { return PM_PROG; }
std::uint32_t PortmapService::version() const { return PM_VERS; }

std::vector<pm_mapping> PortmapService::mappings() const {
  // ports_ is a reference, so a port opened or closed later shows in the next answer. An entry
  // whose port is 0 stays in the list, and DUMP reports it too.
  return {{PM_PROG, PM_VERS, PM_IPPROTO_TCP, ports_.portmap},
          {PM_PROG, PM_VERS, PM_IPPROTO_UDP, ports_.portmap},
          {DEVICE_CORE, DEVICE_CORE_VERSION, PM_IPPROTO_TCP, ports_.core},
          {GW_CONFIG_PROG, GW_CONFIG_VERS, PM_IPPROTO_TCP, ports_.config}};
}

std::uint32_t PortmapService::portOf(std::uint32_t prog, std::uint32_t vers,
                                     std::uint32_t prot) const {
  // Like the classic portmapper: the exact version, else any version of the
  // program on that protocol (clients probe with version 0).
  std::uint32_t any = 0;
  for (const pm_mapping& m : mappings()) {
    if (m.prog != prog || m.prot != prot) continue;
    if (m.vers == vers) return m.port;
    // Keeps the first nonzero port as the fallback. Asked for PM_PROG version 0 over UDP, no
    // version matches and the UDP entry's port is returned; an exact version returns at once, even
    // with port 0.
    if (any == 0) any = m.port;
  }
  return any;
}

Outcome PortmapService::call(std::uint32_t proc, XDR* args,
                             const CallContext& context) {
  switch (proc) {
    case PM_NULL:
      return success(xdrProc(xdr_void), nullptr);
    case PM_SET:
    case PM_UNSET: {
      // Nobody else registers here.
      pm_mapping m{};
      if (!decodeArgs(args, xdrProc(xdr_pm_mapping), &m))
        return outcomeOf(Reply::Kind::GarbageArgs);
      // FALSE tells the caller that its registration or removal was not done.
      bool_t result = FALSE;
      return success(xdrProc(xdr_bool), &result);
    }
    case PM_GETPORT: {
      pm_mapping m{};
      if (!decodeArgs(args, xdrProc(xdr_pm_mapping), &m))
        return outcomeOf(Reply::Kind::GarbageArgs);
      // lastUdpXid_ is empty until the first UDP GETPORT, and an empty optional equals no xid, so
      // that one is new. TCP calls neither read nor change the remembered pair.
      const bool again = context.udp && context.xid == lastUdpXid_;
      const FaultedCall call = again ? FaultedCall(faults_, lastUdpFault_)
                                     : FaultedCall(faults_, FaultOp::Portmap);
      if (context.udp) {
        lastUdpXid_ = context.xid;
        lastUdpFault_ = call.fault();
      }
      // A status fault: GETPORT answers that port.
      int answered = 0;
      // When the fault stops the call, answered holds the fault's status, and that number goes out
      // in place of a port.
      u_int port = call.proceeds(answered) ? portOf(m.prog, m.vers, m.prot)
                                           : static_cast<u_int>(answered);
      return call.reply(success(xdrProc(xdr_u_int), &port));
    }
    case PM_DUMP: {
      const FaultedCall call(faults_, FaultOp::Portmap);
      const std::vector<pm_mapping> maps = mappings();
      // Sized once and not grown afterwards, because the nodes point at each other inside the
      // vector and a reallocation would leave those pointers dangling.
      std::vector<pm_mapping_list> nodes(maps.size());
      for (std::size_t i = 0; i < maps.size(); ++i) {
        nodes[i].map = maps[i];
        nodes[i].next = i + 1 < maps.size() ? &nodes[i + 1] : nullptr;
      }
      pm_maplist list = nodes.data();
      return call.reply(success(xdrProc(xdr_pm_maplist), &list));
    }
    case PM_CALLIT: {
      pm_call_args a{};
      if (!decodeArgs(args, xdrProc(xdr_pm_call_args), &a))
        return outcomeOf(Reply::Kind::GarbageArgs);
      std::uint32_t port = 0;
      // Takes the first nonzero port with the exact program and version, whatever the protocol;
      // there is no fallback to another version as in portOf().
      for (const pm_mapping& m : mappings())
        if (m.prog == a.prog && m.vers == a.vers && port == 0) port = m.port;
      // Copied out because the arguments are released on the next line.
      const std::uint32_t proc = a.proc;
      xdr_free(xdrProc(xdr_pm_call_args), reinterpret_cast<char*>(&a));
      // Only the null procedure is forwarded; a call that cannot be made
      // stays unanswered, so broadcasts hear only from units that serve it.
      if (port == 0 || proc != 0) return outcomeOf(Reply::Kind::NoReply);
      // Made only once the call is known to be answerable, so a call left unanswered does not
      // reach the fault table.
      const FaultedCall call(faults_, FaultOp::Portmap);
      pm_call_result result{};
      result.port = port;
      return call.reply(success(xdrProc(xdr_pm_call_result), &result));
    }
    default:
      return outcomeOf(Reply::Kind::ProcUnavail);
  }
}

}  // namespace gw::sim::services
