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

void Pause(core::Program& p, double seconds) {
  const double start = p.clock.monotonicSeconds();
  while (p.clock.monotonicSeconds() < start + seconds) {
  }
}

}  // namespace gw::link
