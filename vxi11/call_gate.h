// One call at a time on a link, its callers served in the order they came,
// each waiting only until its own deadline (a caller that gives up gives
// up its turn).  A mutex and a condition variable rather than a timed
// mutex: the thread sanitizer does not see the clock-based lock that a
// timed mutex's steady-clock wait uses, and reports its unlock as a fault.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "vxi11/proto/deadline.h"

namespace vxi11 {

class CallGate {
 public:
  // True once it is this caller's turn; false at the deadline.
  bool enter(proto::Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = next_++;
    if (changed_.wait_until(lock, deadline,
                            [&] { return !busy_ && serving_ == ticket; })) {
      busy_ = true;
      return true;
    }
    abandoned_.insert(ticket);
    skipAbandoned();
    changed_.notify_all();
    return false;
  }
  void enter() { enter(proto::Clock::time_point::max()); }
  void leave() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      ++serving_;
      skipAbandoned();
    }
    changed_.notify_all();
  }

 private:
  void skipAbandoned() {
    while (abandoned_.erase(serving_) != 0) ++serving_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
  bool busy_ = false;
  std::set<std::uint64_t> abandoned_;
};

// The gate held for a scope, when entered.
class InGate {
 public:
  InGate(CallGate& gate, proto::Clock::time_point deadline)
      : gate_(gate), in_(gate.enter(deadline)) {}
  explicit InGate(CallGate& gate) : gate_(gate), in_(true) { gate.enter(); }
  ~InGate() {
    if (in_) gate_.leave();
  }
  InGate(const InGate&) = delete;
  InGate& operator=(const InGate&) = delete;
  bool entered() const { return in_; }

 private:
  CallGate& gate_;
  bool in_;
};

}  // namespace vxi11
