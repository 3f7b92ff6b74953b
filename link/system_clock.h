// The program's clock: steady time for pauses, the local date.
#pragma once

#include "core/clock.h"

namespace gw::link {

class SystemClock : public core::Clock {
 public:
  double monotonicSeconds() override;
  core::Date today() override;
  void rest(double seconds) override;
};

}  // namespace gw::link
