// The gateway's configuration service: interface names, MAC, flash, web
// pages, commit and reboot.
#pragma once

#include "sim/faults.h"
#include "sim/rpc/message.h"
#include "sim/unit/unit_model.h"

namespace gw::sim::services {

using rpc::CallContext;
using rpc::Outcome;

class ConfigService : public rpc::Program {
 public:
  ConfigService(unit::UnitModel& model, FaultTable& faults)
      : model_(model), faults_(faults) {}
  std::uint32_t number() const override;
  std::uint32_t version() const override;
  Outcome call(std::uint32_t proc, XDR* args,
               const CallContext& context) override;

  // Transfers of a closed connection are abandoned.
  void connectionClosed(std::uint64_t connection) {
    model_.abandonTransfers(connection);
  }

 private:
  Outcome interfaceName(XDR* args);
  Outcome macRead();
  Outcome macWrite(XDR* args);
  Outcome flashBegin(XDR* args, const CallContext& context);
  Outcome chunk(XDR* args, bool flash);
  Outcome end(XDR* args, bool flash);
  Outcome webBegin(XDR* args, const CallContext& context);
  Outcome webPage(XDR* args);
  Outcome commit();
  Outcome reboot();

  unit::UnitModel& model_;
  FaultTable& faults_;
};

}  // namespace gw::sim::services
