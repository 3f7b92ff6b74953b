/*
 * Queries the bus only on a tick with no command sent since the one before, as MsgSentFlg tells,
 * and defers ticks that fall inside a handler.
 */
#include "link/upkeep.h"

#include <cstdint>

namespace gw::link {

void TimerTick(core::Program& p) {
  core::ProgramState& s = p.state;
  if (s.MsgSentFlg == 0 && s.budlink != 0) {
    std::int32_t statusWord = 0;
    s.Er = p.lib.queryBusStatus(s.budlink, 1, statusWord);
  }
  s.MsgSentFlg = 0;
}

void TickHold::timerFired() {
  if (running_ > 0)
    due_ = true;
  else
    TimerTick(p_);
}

void TickHold::run(const std::function<void()>& handler) {
  ++running_;
  handler();
  // Only the outermost handler runs the held tick, once however many fell due.
  if (--running_ > 0 || !due_) return;
  due_ = false;
  // A program that is ending handles no tick any more.
  if (!p_.state.Quitting) TimerTick(p_);
}

void Pause(core::Program& p, double seconds) {
  const double start = p.clock.monotonicSeconds();
  for (double now; (now = p.clock.monotonicSeconds()) < start + seconds;)
    p.clock.rest(start + seconds - now);
}

}  // namespace gw::link
