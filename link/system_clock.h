// The program's clock: steady time for pauses, the local date.
#pragma once

#include "link/clock.h"

namespace gw::link {

class SystemClock : public Clock {
 public:
  double monotonicSeconds() override;
  Date today() override;
};

}  // namespace gw::link
