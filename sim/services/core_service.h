// The VXI-11 core channel, program 0x0607AF version 1: links to the unit
// itself, command writes and reply reads.
#pragma once

#include <map>
#include <string>

#include "sim/faults.h"
#include "sim/rpc/message.h"
#include "sim/unit/unit_model.h"

namespace gw::sim::services {

using rpc::CallContext;
using rpc::Outcome;

class CoreService : public rpc::Program {
 public:
  static constexpr std::uint32_t kMaxRecvSize = 1024;
  static constexpr int kMaxLinks = 64;
  static constexpr std::size_t kMaxMessage = 64 * 1024;

  CoreService(unit::UnitModel& model, FaultTable& faults)
      : model_(model), faults_(faults) {}
  std::uint32_t number() const override;
  std::uint32_t version() const override;
  Outcome call(std::uint32_t proc, XDR* args,
               const CallContext& context) override;

  // Every link of a closed connection ends with it.
  void connectionClosed(std::uint64_t connection);
  void clear() { links_.clear(); }
  int openLinks() const { return static_cast<int>(links_.size()); }

 private:
  struct Link {
    std::uint64_t connection = 0;
    std::string incoming;  // written so far, waiting for END
    std::string reply;     // the pending reply
    std::size_t replyPos = 0;
    bool hasReply = false;
  };

  Outcome createLink(XDR* args, const CallContext& context);
  Outcome write(XDR* args, const CallContext& context);
  Outcome read(XDR* args, const CallContext& context);
  Outcome docmd(XDR* args, const CallContext& context);
  Outcome destroyLink(XDR* args, const CallContext& context);
  Outcome notSupported(std::uint32_t proc);
  // The link `lid` when the calling connection made it; nothing for any
  // other connection, whatever id it names.
  std::map<int, Link>::iterator ownLink(int lid, const CallContext& context);

  unit::UnitModel& model_;
  FaultTable& faults_;
  std::map<int, Link> links_;
  int nextLink_ = 0;
};

}  // namespace gw::sim::services
