// Time in the link layer: the keep-alive of an idle link on every tick of
// the window's timer, and the busy-wait pause between device steps.
#pragma once

#include "core/program.h"

namespace gw::link {

// Timer2's tick, every 64 seconds.
void TimerTick(core::Program& p);

// Holds the window's thread until the monotonic clock has moved on by at
// least `seconds`; at least one reading follows the start reading.
void Pause(core::Program& p, double seconds);

}  // namespace gw::link
