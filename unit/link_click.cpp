#include "unit/link_click.h"

#include <cstdint>
#include <string>

#include "core/messages.h"
#include "core/own_unit.h"
#include "core/recording.h"
#include "link/own_unit_check.h"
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

// How a link that the own-unit check stopped ends; Linked when it goes on.
LinkOutcome checked(link::OwnUnit own) {
  switch (own) {
    case link::OwnUnit::Yes:
      break;
    case link::OwnUnit::Other:
      return LinkOutcome::OtherUnit;
    case link::OwnUnit::NotChosen:
      return LinkOutcome::NotConfirmed;
    case link::OwnUnit::MacUnread:
      return LinkOutcome::MacUnread;
  }
  return LinkOutcome::Linked;
}

LinkOutcome branch(core::Program& p) {
  core::ProgramState& s = p.state;
  const bool newIdentity = s.OldIDN != s.Instring;
  if (newIdentity && s.UpdateState == core::stage::kNoUnit &&
      s.Instring.find(core::release::kManufacturer) != std::string::npos)
    return FirstLinkBranch(p);
  if (s.UpdateState == core::stage::kProgrammed) {
    const LinkOutcome own = checked(link::checkOwnUnit(p, s.Instring).own);
    return own == LinkOutcome::Linked ? CompletionBranch(p) : own;
  }
  if (s.UpdateState >= core::stage::kRestored) return VerificationBranch(p);
  if (s.UpdateState == core::stage::kIdentified && s.FlashOffered) {
    // A flash step that failed part-way may have erased the identity, so
    // the unit need not answer as it did on the first link; but it must
    // be that unit, or an erased one that no other update may be.  Before
    // any flash step it must show what the first link captured.
    const link::OwnUnitCheck own = link::checkOwnUnit(p, s.Instring);
    if (own.own != link::OwnUnit::Yes) return checked(own.own);
    if (!s.FlashReached && core::holdsIdentity(core::capturedUnit(s)) &&
        own.match != core::UnitMatch::Captured) {
      link::refuseOtherUnit(p);
      return LinkOutcome::OtherUnit;
    }
    p.view.setEnabled(Control::cmdLdFlash, true);
    if (!s.FlashReached) return LinkOutcome::Linked;
    core::AppendLine(p, "Programming not finished: press Prgm Flash again.");
    return LinkOutcome::FlashAgain;
  }
  if (s.UpdateState == core::stage::kIdentified && newIdentity) {
    // The captured serial number and MAC address belong to the unit that
    // answered first; another unit must not be programmed with them.
    link::refuseOtherUnit(p);
    return LinkOutcome::OtherUnit;
  }
  if (s.UpdateState == core::stage::kNoUnit && newIdentity)
    return LinkOutcome::NotAUnit;
  return LinkOutcome::Linked;
}

}  // namespace

LinkOutcome LinkClick(core::Program& p) {
  core::ProgramState& s = p.state;
  core::RecordTroubleNote note(p);
  core::HideError(p);
  p.view.setText(Control::txtSvrResp, "");
  // Whoever answers this link must first be shown to be the unit that
  // Prgm Flash is for: a link that ends early leaves it disabled.
  p.view.setEnabled(Control::cmdLdFlash, false);
  tearDown(p);
  s.SrvrName = p.view.text(Control::combSrvrs);
  if (!addressAccepted(p) || !createLinks(p)) return LinkOutcome::NotLinked;

  s.CmdText = "DIAG:IDN?";
  link::SendCommand(p, s.budlink, s.CmdText);
  if (s.Er != 0) return LinkOutcome::NoIdentity;
  return branch(p);
}

}  // namespace gw::unit
