// A clock for runs that go through many updates: each reading is a tenth
// of a second after the one before, so the window's pauses between steps
// pass at once; the date is the computer's.
#pragma once

#include "core/clock.h"
#include "link/system_clock.h"

namespace gw::test {

class QuickClock : public core::Clock {
 public:
  double monotonicSeconds() override { return now_ += 0.1; }
  core::Date today() override { return system_.today(); }

 private:
  double now_ = 0;
  link::SystemClock system_;
};

}  // namespace gw::test
