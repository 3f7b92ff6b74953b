// A clock whose rests pass at once: a rest adds its time to an offset on
// a steady clock's reading, so the pauses that pace a real unit (4.3 s of
// them in an update) take no time, while every other wait (a reboot, a
// library call) still runs on real time.  The date is the computer's.
#pragma once

#include <chrono>

#include "core/clock.h"
#include "link/system_clock.h"

namespace gw::test {

class RestingClock : public core::Clock {
 public:
  double monotonicSeconds() override {
    const std::chrono::duration<double> real =
        std::chrono::steady_clock::now() - start_;
    return real.count() + offset_;
  }
  core::Date today() override { return system_.today(); }
  void rest(double seconds) override {
    if (seconds > 0) offset_ += seconds;
  }

 private:
  std::chrono::steady_clock::time_point start_ =
      std::chrono::steady_clock::now();
  double offset_ = 0;
  link::SystemClock system_;
};

}  // namespace gw::test
