#include "unit/completion.h"

#include <string>

#include "core/buffer_text.h"
#include "core/messages.h"
#include "core/recording.h"
#include "link/send_command.h"
#include "link/upkeep.h"
#include "update/restore_identity.h"
#include "update/save_and_reboot.h"

namespace gw::unit {

namespace {

// The progress window shows five lines: each of these fits on one.
constexpr const char* kRestoreAgain =
    "Update not complete: relink to restore the identity.";
constexpr const char* kDoNotExit =
    "DO NOT EXIT THIS PROGRAM UNTIL TOLD TO DO SO";

// A completion that did not end in a reboot: the next link restores the
// identity again.  Where nothing was saved, the lines that told of the
// reboot to come no longer hold, so they give way; a save that held stays
// told ("Changes saved").
LinkOutcome restoreAgain(core::Program& p, bool saved) {
  core::recordFailure(p);
  if (!saved)
    core::SetProgress(p, kRestoreAgain);
  else
    core::AppendLine(p, kRestoreAgain);
  core::AppendLine(p, kDoNotExit);
  return LinkOutcome::NotRestored;
}

}  // namespace

LinkOutcome CompletionBranch(core::Program& p) {
  core::ProgramState& s = p.state;
  // A partial restore is not saved and the unit is not rebooted: the error
  // stays on screen and the next link runs the whole restore again.
  if (!update::RestoreIdentity(p)) return restoreAgain(p, false);
  core::recordStage(p, core::UpdateStage::Restored);
  core::AppendLine(
      p, "Rebooting the unit now. Wait for the RDY LED to come back on.");
  core::AppendLine(
      p, "Find and relink to the unit to complete the update process.");
  link::Pause(p, 1);
  const update::SaveOutcome saved = update::SaveAndReboot(p);
  if (saved != update::SaveOutcome::Rebooted)
    return restoreAgain(p, saved == update::SaveOutcome::NotRebooted);
  core::recordStage(p, core::UpdateStage::Saved);
  if (!update::RevisionText(s.OldIDN))
    core::AppendLine(p, std::string(update::kNoRevisionNote));
  s.UpdateState = core::stage::kRestored;
  return LinkOutcome::Restored;
}

namespace {

// A verification that ends short of verified: the next link restores the
// identity again from what this program holds.
LinkOutcome verifyAgain(core::Program& p) {
  core::recordFailure(p);
  core::AppendLine(p, kRestoreAgain);
  return LinkOutcome::NotVerified;
}

// A verification that found the unit other than expected: says what it
// expected and what the unit answered.
LinkOutcome failVerification(core::Program& p, const std::string& error,
                             const std::string& expected) {
  core::ShowError(p, error);
  core::SetProgress(p, expected);
  core::AppendLine(p, "Instring$= " + p.state.Instring);
  return verifyAgain(p);
}

}  // namespace

LinkOutcome VerificationBranch(core::Program& p) {
  using core::Control;
  core::ProgramState& s = p.state;
  // Every way out but the verified one leaves kProgrammed, so the next link
  // restores the identity again from what this program holds.
  s.UpdateState = core::stage::kProgrammed;

  s.CmdText = "DIAG:IDN?";
  link::SendCommand(p, s.budlink, s.CmdText);
  if (s.Er != 0) return verifyAgain(p);
  if (s.Instring != s.NewIDN) {
    return failVerification(p, "IDN String not correct",
                            "NewIDN$ = " + s.NewIDN);
  }
  p.view.setText(Control::txtSvrResp,
                 s.userIDNFlg != 0 ? s.userIDN : s.Instring);

  std::string readBack(core::kMacLen, ' ');
  s.Er = p.lib.mac_address(core::mac_mode::kRead, readBack);
  if (readBack != s.macaddr) {
    return failVerification(p, "MAC Address not correct",
                            "macaddr$ = " + s.macaddr);
  }

  p.view.setText(Control::txtSvrResp,
                 p.view.text(Control::txtSvrResp) + s.NL +
                     "Mac Address = " + core::TextBeforeNul(s.macaddr));
  p.view.repaintNow(Control::txtSvrResp);
  core::SetProgress(p, "The unit has been reprogrammed and " + s.NL +
                           "the IDN string has been updated and verified.");
  core::AppendLine(p, "You may now exit this program.");
  s.UpdateState = core::stage::kNoUnit;
  core::recordStage(p, core::UpdateStage::Verified);
  // The restore set the lock back that an earlier run had left cleared:
  // that run's update is told, so that no later run takes it for cleared.
  if (!s.LockClearedBy.empty() && s.LockClearedBy != s.RecordId &&
      !p.record.lockChange(s.LockClearedBy, core::LockChange::SetAgain))
    s.RecordTrouble = p.record.lastError();
  s.LockClearedBy.clear();
  // The unit is whole again: quitting loses nothing now.
  s.FlashReached = false;
  s.RestoreTried = false;
  return LinkOutcome::Verified;
}

}  // namespace gw::unit
