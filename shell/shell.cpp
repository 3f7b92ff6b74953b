#include "shell/shell.h"

#include "core/messages.h"
#include "core/own_unit.h"
#include "core/recording.h"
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
// Without the record the box shows them, so that the operator can note
// them down.
bool quitConfirmed(core::Program& p) {
  const core::ProgramState& s = p.state;
  if (s.UpdateState < core::stage::kProgrammed && !s.FlashReached) return true;
  const std::string prompt =
      !core::recordHoldsUnit(s)
          ? "The unit's identity has not been restored and verified yet, "
            "and the update record does not hold it.  Quitting now loses "
            "what this program keeps of it:" +
                s.NL + s.NL + "    " +
                core::describeUnit(core::capturedUnit(s)) + s.NL +
                "    identity " + s.OldIDN + s.NL + s.NL +
                "Note these values down before you quit.  Quit anyway?"
          : "The unit's identity has not been restored and verified yet. "
            "Its serial number, MAC address, user identity and calibration "
            "lock are kept in the update record (update " +
                s.RecordId + ")." + s.NL + s.NL +
                "To finish later, as the same user: start this program "
                "again, find and link to the unit, and answer Yes when it "
                "offers this update; or run \"gateway-update-cli restore "
                "--record " +
                s.RecordId +
                "\" in the folder that holds the release's image files." +
                s.NL + s.NL + "Quit anyway?";
  return p.view.messageBox(prompt, std::string(kQuitTitle),
                           core::MsgButtons::YesNoDefaultNo) ==
         core::MsgAnswer::Yes;
}

// Sets the lock again that this program cleared, while that clearing
// stands, on the unit it was cleared on only, then ends the link and the
// connection.  False when a cleared lock could not be set again; the
// operator is told.
bool endSession(core::Program& p) {
  core::ProgramState& s = p.state;
  bool locked = true;
  if (s.LockCleared) {
    locked = link::setLockAgain(p, false);
    if (!locked) {
      p.view.messageBox(
          "The calibration lock that this program cleared on the unit with "
          "serial number " +
              s.SNstring +
              " could not be set again on that unit: it is left unlocked." +
              s.NL + s.NL +
              "Start this program again, link to the unit and click Exit: "
              "the lock is set again then.",
          std::string(kLockTitle), core::MsgButtons::Ok);
    }
  }
  if (s.budlink != 0) {
    p.lib.destroy_link(s.budlink);
    s.budlink = 0;
  }
  p.lib.disconnectEth488();
  s.Quitting = true;
  return locked;
}

}  // namespace

QuitOutcome ExitClick(core::Program& p) {
  if (!quitConfirmed(p)) return QuitOutcome::Stayed;
  const bool locked = endSession(p);
  p.view.quit();
  return locked ? QuitOutcome::Quit : QuitOutcome::QuitUnlocked;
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
