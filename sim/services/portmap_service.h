// The unit's own portmapper, program 100000 version 2.
#pragma once

#include <optional>
#include <vector>

#include "sim/faults.h"
#include "sim/rpc/message.h"
#include "vxi11/proto/rpc/portmap.h"

namespace gw::sim::services {

using rpc::CallContext;
using rpc::Outcome;

// The ports the unit listens on; 0 while not listening.
struct Ports {
  std::uint16_t portmap = 0;
  std::uint16_t core = 0;
  std::uint16_t config = 0;
  std::uint16_t async = 0;  // the abort channel
};

class PortmapService : public rpc::Program {
 public:
  PortmapService(const Ports& ports, FaultTable& faults)
      : ports_(ports), faults_(faults) {}
  std::uint32_t number() const override;
  std::uint32_t version() const override;
  Outcome call(std::uint32_t proc, XDR* args,
               const CallContext& context) override;

 private:
  std::vector<pm_mapping> mappings() const;
  // The port of a program served, 0 when it is not.
  std::uint32_t portOf(std::uint32_t prog, std::uint32_t vers,
                       std::uint32_t prot) const;

  const Ports& ports_;
  FaultTable& faults_;
  // The last GETPORT datagram and the fault it met: a search sends its
  // request again under the same xid, and a retransmission is the same
  // call, so it meets the same fault (a fault "once" loses one search's
  // answer, not one datagram of it).
  std::optional<std::uint32_t> lastUdpXid_;
  std::optional<Fault> lastUdpFault_;
};

}  // namespace gw::sim::services
