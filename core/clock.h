// Time for the utility: a monotonic clock for pauses (so no pause can
// outlast midnight) and the calendar date for the calibration date.
#pragma once

namespace gw::core {

struct Date {
  int year = 0;   // four digits
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary start; never goes back.
  virtual double monotonicSeconds() = 0;
  virtual Date today() = 0;
  // Lets up to `seconds` pass without using the processor, where the clock
  // can; a pause reads the clock again after it either way.
  virtual void rest(double seconds) { (void)seconds; }
};

}  // namespace gw::core
