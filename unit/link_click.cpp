#include "unit/link_click.h"

#include <cstdint>
#include <string>

#include "core/messages.h"
#include "core/recording.h"
#include "link/send_command.h"
#include "unit/completion.h"
#include "unit/first_link.h"

namespace gw::unit {

namespace {

using core::Control;

void tearDown(core::Program& p) {
  if (p.state.budlink != 0) {
    p.lib.destroy_link(p.state.budlink);
    p.state.budlink = 0;
  }
  p.lib.disconnectEth488();
}

// Only the address that the unit's LAN Reset button sets is accepted, as
// typed: no trimming, no other spelling.
bool addressAccepted(core::Program& p) {
  if (p.state.SrvrName.empty()) {
    core::ShowError(p, "No server selected - Select server and Retry");
    return false;
  }
  if (p.state.SrvrName == core::release::kResetAddress) return true;
  p.view.messageBox(
      "Use LAN Reset button to reset IP adress to 192.168.0.254 before "
      "starting this update",
      "Wrong IP address to start update process", core::MsgButtons::Ok);
  p.view.beep();
  return false;
}

// Both link requests and the interface check between them; true when
// budlink carries the new link.
bool createLinks(core::Program& p) {
  core::ProgramState& s = p.state;
  s.Er = p.lib.create_link(s.SrvrName, 0, 0, 0, s.Linknum);
  if (s.Er != 0) {
    core::ShowError(
        p, "Create interface link error" + core::NumText(s.Er) + " - Retry");
    return false;
  }
  p.view.setVisible(Control::lblLinkErr, false);
  core::SetProgress(p, "Link created to " + s.SrvrName);

  std::string ifName(core::kIfNameLen, ' ');
  s.Er = p.lib.interface_name(0, ifName);
  if (s.Er != 0) {
    core::ShowError(
        p, "Interface name query error" + core::NumText(s.Er) + " - Retry");
    return false;
  }
  if (ifName.find("inst") == std::string::npos) {
    core::SetProgress(p, "Alert!  Interface name not inst0");
    p.view.beep();
    return false;
  }

  s.Er = p.lib.create_link("", 0, 0, 0, s.LinknumI);
  if (s.Er != 0) {
    core::ShowError(
        p, "Create link to inst0 error" + core::NumText(s.Er) + " - Retry");
    return false;
  }
  core::SetProgress(p, "Link created to inst0");
  s.MsgSentFlg = 1;
  s.budlink = s.Linknum;
  return true;
}

// At kIdentified the captured serial number and MAC address belong to the unit
// that answered first; another unit must not be programmed with them.
void refuseOtherUnit(core::Program& p) {
  p.state.OtherUnitLinked = true;
  p.view.setEnabled(Control::cmdLdFlash, false);
  core::AppendLine(p,
                   "A different unit answered than the one identified on the "
                   "first link.");
  core::AppendLine(p,
                   "Prgm Flash is disabled. Exit and start this program again "
                   "to update this unit.");
}

void branch(core::Program& p) {
  core::ProgramState& s = p.state;
  const bool newIdentity = s.OldIDN != s.Instring;
  s.OtherUnitLinked = false;
  if (newIdentity && s.UpdateState == core::stage::kNoUnit &&
      s.Instring.find(core::release::kManufacturer) != std::string::npos) {
    FirstLinkBranch(p);
  } else if (s.UpdateState == core::stage::kProgrammed) {
    CompletionBranch(p);
  } else if (s.UpdateState >= core::stage::kRestored) {
    VerificationBranch(p);
  } else if (s.UpdateState == core::stage::kIdentified && s.FlashReached) {
    // A flash step that failed part-way may have erased the identity, so
    // the unit need not answer as it did on the first link; what that link
    // captured is what the update writes back.
    core::AppendLine(p, "Programming not finished: press Prgm Flash again.");
  } else if (s.UpdateState == core::stage::kIdentified && newIdentity) {
    refuseOtherUnit(p);
  }
}

}  // namespace

void LinkClick(core::Program& p) {
  core::ProgramState& s = p.state;
  core::RecordTroubleNote note(p);
  core::HideError(p);
  p.view.setText(Control::txtSvrResp, "");
  tearDown(p);
  s.SrvrName = p.view.text(Control::combSrvrs);
  if (!addressAccepted(p) || !createLinks(p)) return;

  s.CmdText = "DIAG:IDN?";
  link::SendCommand(p, s.budlink, s.CmdText);
  if (s.Er != 0) return;
  branch(p);
}

}  // namespace gw::unit
