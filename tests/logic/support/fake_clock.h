// A clock that moves forward by `step` seconds on every reading, so a busy
// wait ends in a test, and whose date the test sets.
#pragma once

#include "core/clock.h"

namespace gw::test {

class FakeClock : public gw::core::Clock {
 public:
  double monotonicSeconds() override {
    ++readings;
    const double t = now;
    now += step;
    return t;
  }
  gw::core::Date today() override { return date; }

  double now = 1000.0;
  double step = 0.05;
  int readings = 0;
  gw::core::Date date{2026, 12, 16};
};

}  // namespace gw::test
