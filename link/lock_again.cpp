#include "link/lock_again.h"

#include <cstdint>
#include <string>

#include "link/send_command.h"

namespace gw::link {

namespace {

bool send(core::Program& p, const std::string& command) {
  p.state.CmdText = command;
  SendCommand(p, p.state.budlink, p.state.CmdText);
  return p.state.Er == 0;
}

// The lock goes only to the unit that answers with the captured identity.
bool lockIfCaptured(core::Program& p) {
  return send(p, "DIAG:IDN?") && p.state.Instring == p.state.OldIDN &&
         send(p, "CAL:LOCK 1");
}

}  // namespace

bool setLockAgain(core::Program& p, bool linkReachesCaptured) {
  core::ProgramState& s = p.state;
  if (s.budlink != 0 &&
      (linkReachesCaptured ? send(p, "CAL:LOCK 1") : lockIfCaptured(p)))
    return true;
  // The link may be gone with its connection, or reach another unit.  A
  // new link opens another connection, and the library lets the old one
  // go with its links.
  s.budlink = 0;
  std::int32_t link = 0;
  s.Er = p.lib.create_link(std::string(core::release::kResetAddress), 0, 0, 0,
                           link);
  if (s.Er != 0) return false;
  s.budlink = link;
  s.MsgSentFlg = 1;
  return lockIfCaptured(p);
}

}  // namespace gw::link
