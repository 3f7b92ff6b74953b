// Time in the link layer: the keep-alive of an idle link on every tick of
// the window's timer, and the busy-wait pause between device steps.
#pragma once

#include <functional>

#include "core/program.h"

namespace gw::link {

// Timer2's tick, every 64 seconds.
void TimerTick(core::Program& p);

// Keeps Timer2's tick out of the handlers.  A handler's message box runs
// the window's events while it is open, so the tick would otherwise run in
// the middle of a handler's sequence.  A tick that falls due while a
// handler runs is run once, after the handler has ended.
class TickHold {
 public:
  explicit TickHold(core::Program& p) : p_(p) {}

  // Timer2 fired.
  void timerFired();
  // Runs one handler of the window with the tick held; a handler may run
  // another (a text change runs the server box's Change handler).
  void run(const std::function<void()>& handler);

 private:
  core::Program& p_;
  int running_ = 0;
  bool due_ = false;
};

// Holds the window's thread until the monotonic clock has moved on by at
// least `seconds`; at least one reading follows the start reading.  Between
// readings it rests on the clock for the time left, so a pause uses no
// processor.
void Pause(core::Program& p, double seconds);

}  // namespace gw::link
