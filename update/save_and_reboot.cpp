#include "update/save_and_reboot.h"

#include "core/messages.h"

namespace gw::update {

SaveOutcome SaveAndReboot(core::Program& p) {
  using core::Control;
  core::ProgramState& s = p.state;
  core::HideError(p);

  // A unit told to save and restart may not answer as the same one
  // afterwards, nor on the link made again when the save fails: an erased
  // unit picked for this update is asked about again on the next link.
  s.ErasedChosen = false;
  s.Er = p.lib.commit_config();
  if (s.Er != 0) {
    core::ShowError(
        p, "Device failed to save changes, Error" + core::NumText(s.Er));
    return SaveOutcome::NotSaved;
  }
  core::SetProgress(p, "Changes saved");
  p.view.repaintNow(Control::txtResults);

  s.Er = p.lib.reboot();
  if (s.Er != 0) {
    core::ShowError(p, "Device failed to reboot, Error" + core::NumText(s.Er));
    return SaveOutcome::NotRebooted;
  }
  core::SetProgress(p, "Changes saved");
  core::AppendLine(
      p, "Rebooting the unit now. Wait for the RDY LED to come back on");
  core::AppendLine(
      p, "Find and relink to the unit to complete the update process");
  core::AppendLine(p, "DO NOT EXIT THIS PROGRAM UNTIL TOLD TO DO SO");
  p.view.repaintNow(Control::txtResults);

  // The unit drops its connections as it restarts; the next link starts
  // from a fresh connection.
  p.lib.disconnectEth488();
  p.view.setEnabled(Control::cmdLink, false);
  p.view.setEnabled(Control::cmdLdFlash, false);
  p.state.FlashOffered = false;
  p.view.setEnabled(Control::cmdReboot, false);
  p.view.setEnabled(Control::cmdExit, true);
  // A change of the server box's text: its handler enables cmdLink again.
  p.view.setText(Control::combSrvrs, "");
  s.budlink = 0;
  return SaveOutcome::Rebooted;
}

}  // namespace gw::update
