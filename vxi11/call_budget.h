// The one deadline of a C API call, and the deadlines of the steps inside
// it: the bound that vxi11.h states holds for the whole call, however many
// RPCs the unit makes it take.
#pragma once

#include <cstdint>

#include "vxi11/options.h"
#include "vxi11/proto/deadline.h"

namespace vxi11 {

class CallBudget {
 public:
  using Clock = proto::Clock;

  // A call starting now, bounded by options.callBoundMs() and `extraMs`.
  explicit CallBudget(const Options& options, int extraMs = 0);

  // Connecting (name look-up, portmapper, connections) ends by the connect
  // time-out after the call's start.
  Clock::time_point connectBy() const { return connectBy_; }
  // One RPC starting now: the I/O time-out and the margin, within the
  // call's end.
  Clock::time_point rpcBy() const;
  // The step that ends a transfer, where the unit programs before it
  // answers: Options::programRpcMs(), within the call's end.
  Clock::time_point programBy() const;
  // The I/O time-out for the unit in an RPC due by `rpcBy`: the margin
  // less, so that the unit's own time-out comes first.
  std::uint32_t unitIoMs(Clock::time_point rpcBy) const;
  bool over() const { return Clock::now() >= end_; }

 private:
  const Options& options_;
  Clock::time_point end_;
  Clock::time_point connectBy_;
};

}  // namespace vxi11
