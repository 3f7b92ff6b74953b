// One operation of the unit under the fault armed for it, taken once when
// the operation begins: a status fault replaces what the operation does
// with its status, a power cut stops it before it is done, and any fault
// then shapes the reply (withheld, cut, delayed, garbled, or no reply and
// the power gone).  Every operation of every service goes through one.
#pragma once

#include <optional>
#include <string>

#include "sim/faults.h"
#include "sim/rpc/message.h"

namespace gw::sim {

class FaultedCall {
 public:
  FaultedCall(FaultTable& faults, FaultOp op, const std::string& qualifier = {})
      : faults_(faults), fault_(faults.take(op, qualifier)) {}
  // A fault already taken (or none), for a call met again.
  FaultedCall(FaultTable& faults, std::optional<Fault> fault)
      : faults_(faults), fault_(std::move(fault)) {}
  const std::optional<Fault>& fault() const { return fault_; }

  // False when the fault replaces the operation; `status` then holds what
  // the unit answers instead (nothing goes out after a power cut).
  bool proceeds(int& status) const {
    if (!fault_) return true;
    if (fault_->kind == FaultKind::Status) status = fault_->value;
    return fault_->kind != FaultKind::Status &&
           fault_->kind != FaultKind::PowerCut;
  }
  bool powerCut() const {
    return fault_ && fault_->kind == FaultKind::PowerCut;
  }
  // A finer site inside the same operation (a command word): its fault is
  // taken when the operation has none yet.
  void alsoUnder(FaultOp op, const std::string& qualifier) {
    if (!fault_) fault_ = faults_.take(op, qualifier);
  }
  // The reply as the fault shapes it.
  rpc::Outcome reply(rpc::Outcome out) const {
    rpc::applyFault(out, fault_);
    return out;
  }

 private:
  FaultTable& faults_;
  std::optional<Fault> fault_;
};

}  // namespace gw::sim
