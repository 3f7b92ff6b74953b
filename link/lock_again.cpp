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

}  // namespace

bool setLockAgain(core::Program& p) {
  core::ProgramState& s = p.state;
  if (s.budlink == 0) return false;
  if (send(p, "CAL:LOCK 1")) return true;
  // The link may be gone with its connection.  A new link opens another
  // connection, and the library lets the old one go with its links.
  s.budlink = 0;
  std::int32_t link = 0;
  s.Er = p.lib.create_link(s.SrvrName, 0, 0, 0, link);
  if (s.Er != 0) return false;
  s.budlink = link;
  s.MsgSentFlg = 1;
  if (!send(p, "DIAG:IDN?") || s.Instring != s.OldIDN) return false;
  return send(p, "CAL:LOCK 1");
}

}  // namespace gw::link
