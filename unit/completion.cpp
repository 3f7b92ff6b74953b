#include "unit/completion.h"

#include <string>

#include "core/messages.h"
#include "link/send_command.h"
#include "link/upkeep.h"
#include "unit/buffer_text.h"
#include "update/restore_identity.h"
#include "update/save_and_reboot.h"

namespace gw::unit {

namespace {

constexpr const char* kRestoreAgain =
    "Update not complete: relink to the unit to restore its identity again.";
constexpr const char* kDoNotExit =
    "DO NOT EXIT THIS PROGRAM UNTIL TOLD TO DO SO";

// The MAC text up to the library's terminator.
std::string macText(const std::string& macaddr) {
  std::string text = TextBeforeNul(macaddr);
  const auto last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// Lists what this program still holds of the unit, so nothing the reflash
// erased is lost to a failed verification.
void listCaptured(core::Program& p) {
  const core::ProgramState& s = p.state;
  core::AppendLine(p, kRestoreAgain);
  core::AppendLine(p, "Kept by this program: SN = " + s.SNstring +
                          ", MAC = " + macText(s.macaddr) + ", user IDN = " +
                          (s.userIDNFlg != 0 ? s.userIDN : "none") +
                          ", lock = " + (s.Lockstate == 1 ? "on" : "off"));
}

}  // namespace

void CompletionBranch(core::Program& p) {
  core::ProgramState& s = p.state;
  // A partial restore is not saved and the unit is not rebooted: the error
  // stays on screen and the next link runs the whole restore again.
  if (!update::RestoreIdentity(p)) {
    core::AppendLine(p, kRestoreAgain);
    core::AppendLine(p, kDoNotExit);
    return;
  }
  core::AppendLine(
      p, "Rebooting the unit now. Wait for the RDY LED to come back on.");
  core::AppendLine(
      p, "Find and relink to the unit to complete the update process.");
  link::Pause(p, 1);
  if (!update::SaveAndReboot(p)) {
    core::AppendLine(p, kRestoreAgain);
    core::AppendLine(p, kDoNotExit);
    return;
  }
  if (!update::RevisionText(s.OldIDN))
    core::AppendLine(p, std::string(update::kNoRevisionNote));
  s.UpdateState = core::stage::kRestored;
}

namespace {

// A verification that found the unit other than expected: says what it
// expected and what the unit answered, and what this program still holds.
void failVerification(core::Program& p, const std::string& error,
                      const std::string& expected) {
  core::ShowError(p, error);
  core::SetProgress(p, expected);
  core::AppendLine(p, "Instring$= " + p.state.Instring);
  listCaptured(p);
}

}  // namespace

void VerificationBranch(core::Program& p) {
  using core::Control;
  core::ProgramState& s = p.state;
  // Every way out but the verified one leaves kProgrammed, so the next link
  // restores the identity again from what this program holds.
  s.UpdateState = core::stage::kProgrammed;

  s.CmdText = "DIAG:IDN?";
  link::SendCommand(p, s.budlink, s.CmdText);
  if (s.Er != 0) {
    listCaptured(p);
    return;
  }
  if (s.Instring != s.NewIDN) {
    failVerification(p, "IDN String not correct", "NewIDN$ = " + s.NewIDN);
    return;
  }
  p.view.setText(Control::txtSvrResp,
                 s.userIDNFlg != 0 ? s.userIDN : s.Instring);

  std::string readBack(core::kMacLen, ' ');
  s.Er = p.lib.mac_address(core::mac_mode::kRead, readBack);
  if (readBack != s.macaddr) {
    failVerification(p, "MAC Address not correct", "macaddr$ = " + s.macaddr);
    return;
  }

  p.view.setText(Control::txtSvrResp,
                 p.view.text(Control::txtSvrResp) + s.NL +
                     "Mac Address = " + TextBeforeNul(s.macaddr));
  p.view.repaintNow(Control::txtSvrResp);
  core::SetProgress(p, "The unit has been reprogrammed and " + s.NL +
                           "the IDN string has been updated and verified.");
  core::AppendLine(p, "You may now exit this program.");
  s.UpdateState = core::stage::kNoUnit;
  // The next update starts afresh: a lock cleared on its first link may be
  // set again on exit.
  s.FlashStarted = false;
  s.RestoreTried = false;
}

}  // namespace gw::unit
