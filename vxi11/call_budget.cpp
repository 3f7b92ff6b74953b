#include "vxi11/call_budget.h"

#include <algorithm>
#include <chrono>

namespace vxi11 {

using std::chrono::milliseconds;

CallBudget::CallBudget(const Options& options, int extraMs)
    : options_(options) {
  const auto start = Clock::now();
  end_ = start + milliseconds(options.callBoundMs() + std::max(extraMs, 0));
  connectBy_ = std::min(end_, start + milliseconds(options.connectTimeoutMs));
}

CallBudget::Clock::time_point CallBudget::rpcBy() const {
  return std::min(end_, Clock::now() + milliseconds(options_.rpcTimeoutMs()));
}

CallBudget::Clock::time_point CallBudget::programBy() const {
  return std::min(end_, Clock::now() + milliseconds(options_.programRpcMs()));
}

std::uint32_t CallBudget::unitIoMs(Clock::time_point rpcBy) const {
  const int left = proto::msLeft(rpcBy) - Options::kRpcMarginMs;
  return static_cast<std::uint32_t>(
      std::clamp(left, 0, std::max(options_.ioTimeoutMs, 0)));
}

}  // namespace vxi11
