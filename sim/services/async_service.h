// The VXI-11 abort channel, program 0x0607B0 version 1, on a port of its
// own that create_link names: device_abort ends what a link waits for.
#pragma once

#include "sim/faults.h"
#include "sim/rpc/message.h"
#include "sim/services/core_service.h"

namespace gw::sim::services {

class AsyncService : public rpc::Program {
 public:
  AsyncService(CoreService& core, FaultTable& faults)
      : core_(core), faults_(faults) {}
  std::uint32_t number() const override;
  std::uint32_t version() const override;
  Outcome call(std::uint32_t proc, XDR* args,
               const CallContext& context) override;

 private:
  CoreService& core_;
  FaultTable& faults_;
};

}  // namespace gw::sim::services
