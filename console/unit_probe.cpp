/*
 * Links, asks for the identity, then reads the MAC address, stopping at the first nonzero status;
 * a ProbedUnit with read set comes back only when all three went through.
 */
#include "console/unit_probe.h"

#include "core/buffer_text.h"
#include "core/messages.h"
#include "link/send_command.h"

namespace gw::console {

ProbedUnit probeUnit(core::Program& p) {
  core::ProgramState& s = p.state;
  core::HideError(p);
  s.SrvrName = p.view.text(core::Control::combSrvrs);
  s.Er = p.lib.create_link(s.SrvrName, 0, 0, 0, s.Linknum);
  if (s.Er != 0) {
    core::ShowError(p, "Unit check: link error" + core::NumText(s.Er));
    return {};
  }
  // Stored before the first command, so the link can still be found when a read fails.
  s.budlink = s.Linknum;
  s.CmdText = "DIAG:IDN?";
  link::SendCommand(p, s.budlink, s.CmdText);
  if (s.Er != 0) return {};
  ProbedUnit unit;
  unit.identity = s.Instring;
  std::string mac(core::kMacLen, ' ');
  s.Er = p.lib.mac_address(core::mac_mode::kRead, mac);
  if (s.Er != 0) {
    core::ShowError(p,
                    "Unit check: MAC address read error" + core::NumText(s.Er));
    return {};
  }
  unit.mac = core::TextBeforeNul(mac);
  unit.read = true;
  return unit;
}

}  // namespace gw::console
