// The one deadline of a C API call, and the deadlines of the steps inside
// it: the bound that the header states holds for the whole call, however
// many RPCs the unit makes it take.
#pragma once

#include <cstdint>

#include "vxi11/core_procs.h"
#include "vxi11/options.h"
#include "vxi11/proto/deadline.h"

namespace vxi11 {

class CallBudget {
 public:
  using Clock = proto::Clock;

  // A call of the utility's API starting now, bounded by
  // options.callBoundMs() and `extraMs`; each RPC waits the I/O time-out
  // and the margin.
  explicit CallBudget(const Options& options, int extraMs = 0);
  // A call starting now that ends `boundMs` later; each RPC gives the unit
  // up to `ioMs` for its I/O and `lockMs` for the device's lock, and waits
  // for them and the margin.
  CallBudget(const Options& options, int boundMs, int ioMs, int lockMs);

  // Connecting (name look-up, portmapper, connections) ends by the connect
  // time-out after the call's start.
  Clock::time_point connectBy() const { return connectBy_; }
  // One RPC starting now, within the call's end.
  Clock::time_point rpcBy() const;
  // The step that ends a transfer, where the unit programs before it
  // answers: Options::programRpcMs(), within the call's end.
  Clock::time_point programBy() const;
  // The I/O time-out for the unit in an RPC due by `rpcBy`: the margin
  // (and the lock time-out given) less, so that the unit's own time-out
  // comes first.
  std::uint32_t unitIoMs(Clock::time_point rpcBy) const;
  // The deadlines of one RPC starting now, ended early by `stop`.
  core::Timing timing(const rpc::Stop* stop = nullptr) const;
  bool over() const { return Clock::now() >= end_; }
  Clock::time_point end() const { return end_; }

 private:
  Clock::time_point end_;
  Clock::time_point connectBy_;
  int rpcMs_;
  int ioMs_;
  int lockMs_ = 0;
  int programMs_;
};

}  // namespace vxi11
