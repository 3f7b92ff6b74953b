#include "shell/shell.h"

#include "core/messages.h"
#include "link/lock_again.h"

namespace gw::shell {

using core::Control;

void StartUp(core::Program& p) {
  core::ProgramState& s = p.state;
  for (std::size_t i = 0; i < core::release::kWebFiles.size(); ++i)
    s.WebFiles[i] = std::string(core::release::kWebFiles[i]);
  s.WebFileCount = static_cast<std::int16_t>(core::release::kWebFiles.size());
  s.OldIDN.clear();
  s.SNstring.clear();
  p.view.setEnabled(Control::cmdLink, false);
  p.view.setEnabled(Control::cmdLdFlash, false);
  p.view.setEnabled(Control::cmdReboot, false);
  p.view.setEnabled(Control::cmdExit, true);
  p.view.setVisible(Control::lblLinkErr, false);
  s.ReplyBuf = std::string(core::kReplyLen, ' ');
  s.NL = "\r\n";
  p.view.setText(Control::txtModel,
                 std::string(core::release::kModelLinePrefix) +
                     core::NumText(core::release::kModel));
  p.view.setText(Control::txtRev, std::string(core::release::kUtilityRevision));
  p.view.setText(Control::txtError, "");
  p.view.setText(Control::txtResults, "");
  s.UpdateState = core::stage::kNoUnit;
  p.view.setEnabled(Control::txtResults, true);
  p.view.setEnabled(Control::txtError, false);
}

namespace {

// Once a flash step has reached the unit, and until the update has been
// verified, its serial number, MAC address, user identity and lock may live
// only in this program (and the update record): quitting loses them.
bool quitConfirmed(core::Program& p) {
  const core::ProgramState& s = p.state;
  if (s.UpdateState < core::stage::kProgrammed && !s.FlashReached) return true;
  return p.view.messageBox(
             "The unit's identity has not been restored and verified yet. "
             "Quitting now loses its serial number, MAC address, user "
             "identity and calibration lock kept by this program. Quit anyway?",
             std::string(kQuitTitle),
             core::MsgButtons::YesNo) == core::MsgAnswer::Yes;
}

// Sets the lock again that the first link cleared, while that clearing
// stands on the unit this program linked to, then ends the link and the
// connection.
void endSession(core::Program& p) {
  core::ProgramState& s = p.state;
  if (s.LockCleared && !s.OtherUnitLinked && link::setLockAgain(p))
    s.LockCleared = false;
  if (s.budlink != 0) {
    p.lib.destroy_link(s.budlink);
    s.budlink = 0;
  }
  p.lib.disconnectEth488();
  s.Quitting = true;
}

}  // namespace

void ExitClick(core::Program& p) {
  if (!quitConfirmed(p)) return;
  endSession(p);
  p.view.quit();
}

// Closing from the frame is another way to quit: it asks and ends the
// session as Exit does.
bool CloseRequested(core::Program& p) {
  if (p.state.Quitting) return true;
  if (!quitConfirmed(p)) return false;
  endSession(p);
  return true;
}

void ServerBoxChange(core::Program& p) {
  p.view.setEnabled(Control::cmdLink, true);
}

}  // namespace gw::shell
