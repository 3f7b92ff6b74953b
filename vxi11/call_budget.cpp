/*
 * Fixes the end of a whole API call when the budget is built, then cuts each step's deadline to
 * it. rpcBy(), programBy() and timing() count from the moment they are asked, so ask again for
 * each RPC.
 */
#include "vxi11/call_budget.h"

#include <algorithm>
#include <chrono>

namespace vxi11 {

using std::chrono::milliseconds;

// Negative times become 0 here and below; std::clamp() in unitIoMs() and timing() needs ioMs_ not
// to be below 0.
CallBudget::CallBudget(const Options& options, int extraMs)
    : rpcMs_(options.rpcTimeoutMs()),
      ioMs_(std::max(options.ioTimeoutMs, 0)),
      programMs_(options.programRpcMs()) {
  const auto start = Clock::now();
  end_ = start + milliseconds(options.callBoundMs() + std::max(extraMs, 0));
  connectBy_ = std::min(end_, start + milliseconds(options.connectTimeoutMs));
}

CallBudget::CallBudget(const Options& options, int boundMs, int ioMs,
                       int lockMs)
    : rpcMs_(std::max(ioMs, 0) + std::max(lockMs, 0) + Options::kRpcMarginMs),
      ioMs_(std::max(ioMs, 0)),
      lockMs_(std::max(lockMs, 0)),
      programMs_(options.programRpcMs()) {
  const auto start = Clock::now();
  end_ = start + milliseconds(std::max(boundMs, 0));
  connectBy_ = std::min(end_, start + milliseconds(options.connectTimeoutMs));
}

CallBudget::Clock::time_point CallBudget::rpcBy() const {
  return std::min(end_, Clock::now() + milliseconds(rpcMs_));
}

CallBudget::Clock::time_point CallBudget::programBy() const {
  return std::min(end_, Clock::now() + milliseconds(programMs_));
}

// Reaches 0, not a negative number, when little time is left.
std::uint32_t CallBudget::unitIoMs(Clock::time_point rpcBy) const {
  const int left = proto::msLeft(rpcBy) - Options::kRpcMarginMs - lockMs_;
  return static_cast<std::uint32_t>(std::clamp(left, 0, ioMs_));
}

// The lock is served first and I/O gets the rest: with 3000 ms left after the margin, a lockMs_ of
// 2000 and an ioMs_ of 5000 give 2000 and 1000.
core::Timing CallBudget::timing(const rpc::Stop* stop) const {
  const auto by = rpcBy();
  const int left = std::max(proto::msLeft(by) - Options::kRpcMarginMs, 0);
  const int lock = std::min(lockMs_, left);
  const int io = std::clamp(left - lock, 0, ioMs_);
  return core::Timing{static_cast<std::uint32_t>(io), by,
                      static_cast<std::uint32_t>(lock), stop};
}

}  // namespace vxi11
