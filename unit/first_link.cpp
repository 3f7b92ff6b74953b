#include "unit/first_link.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/buffer_text.h"
#include "core/messages.h"
#include "core/own_unit.h"
#include "core/recording.h"
#include "link/lock_again.h"
#include "link/send_command.h"
#include "unit/firmware_date.h"
#include "unit/recorded_offer.h"

namespace gw::unit {

namespace {

using core::Control;

void send(core::Program& p, const std::string& command) {
  p.state.CmdText = command;
  link::SendCommand(p, p.state.budlink, p.state.CmdText);
}

// A query answered in full fills the buffer only when no line feed came
// within it: the reply was cut and can't be trusted.
bool replyCut(const core::ProgramState& s) {
  return s.Instring.size() >= core::kReplyLen;
}

// The lock value as the unit's own, or false when the reply holds no whole
// number that fits 16 bits.
bool readLockValue(const std::string& reply, std::int16_t& lock) {
  const double value = core::LeadingNumber(reply);
  if (value != std::floor(value) ||
      value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max())
    return false;
  lock = static_cast<std::int16_t>(value);
  return true;
}

// The unit was locked and this branch cleared its lock for the update:
// when no update follows, it must keep its protection.  The exchanges hide
// the error line; an error that ended the branch stays on show unless the
// re-lock itself fails and shows its own.
void restoreLock(core::Program& p) {
  const bool errorShown = p.view.isVisible(Control::txtError);
  const std::string error = p.view.text(Control::txtError);
  const bool relocked = link::setLockAgain(p, true);
  if (!relocked)
    core::AppendLine(p, "The calibration lock could not be set again.");
  if (errorShown && (relocked || !p.view.isVisible(Control::txtError))) {
    p.view.setText(Control::txtError, error);
    p.view.setVisible(Control::txtError, true);
  }
}

// Ends a branch that could not capture what the update must write back;
// a lock that it cleared is set again.
LinkOutcome endUncaptured(core::Program& p, const std::string& firstLine) {
  p.view.setEnabled(Control::cmdLdFlash, false);
  p.state.FlashOffered = false;
  core::SetProgress(p, firstLine);
  core::AppendLine(p, "The unit can't be updated safely without it.");
  core::AppendLine(p, "Exit and start this program again to retry.");
  if (p.state.LockCleared) restoreLock(p);
  return LinkOutcome::NotCaptured;
}

// On failure Lockstate says unlocked: this branch has not touched the lock,
// and a value left from an earlier unit must not be set on this one.
bool captureLock(core::Program& p) {
  core::ProgramState& s = p.state;
  send(p, "CAL:LOCK?");
  bool read = s.Er == 0;
  if (read && (replyCut(s) || !readLockValue(s.Instring, s.Lockstate))) {
    core::ShowError(p, "Unexpected calibration lock reply");
    read = false;
  }
  if (!read) s.Lockstate = 0;
  return read;
}

bool captureUserIdentity(core::Program& p) {
  core::ProgramState& s = p.state;
  send(p, "CAL:IDN?");
  if (s.Er != 0) return false;
  if (replyCut(s)) {
    core::ShowError(p, "Unexpected user identity reply");
    return false;
  }
  s.userIDNFlg = 0;
  if (s.Instring.rfind("Manufacturer", 0) == 0) {
    p.view.setText(Control::txtSvrResp, s.OldIDN);
  } else {
    s.userIDN = s.Instring;
    s.userIDNFlg = 1;
    p.view.setText(Control::txtSvrResp, s.userIDN);
  }
  return true;
}

bool modelMatches(core::Program& p) {
  if (p.state.OldIDN.find(core::release::kModel) != std::string::npos)
    return true;
  p.view.beep();
  core::SetProgress(p, "Alert!  Linked server is not an" +
                           core::NumText(core::release::kModel));
  core::AppendLine(p, "Relink to another server or Exit this program.");
  p.view.beep();
  return false;
}

}  // namespace

bool ReadMacAddress(core::Program& p) {
  core::ProgramState& s = p.state;
  s.macaddr = std::string(core::kMacLen, ' ');
  s.Er = p.lib.mac_address(core::mac_mode::kRead, s.macaddr);
  if (s.Er != 0) {
    core::ShowError(p, "Device MAC address read Error" + core::NumText(s.Er));
    core::SetProgress(p, "Unable to update unit without a MAC Address");
    return false;
  }
  // The box shows the address; the NUL and the blanks after it are the
  // buffer's, kept in macaddr for the write-back.
  p.view.setText(Control::txtSvrResp,
                 p.view.text(Control::txtSvrResp) + s.NL +
                     "Mac Address = " + core::TextBeforeNul(s.macaddr));
  p.view.repaintNow(Control::txtSvrResp);
  return true;
}

namespace {

// Clears the unit's calibration lock for the update, once the record
// holds that it was set and that it is being cleared; without the record
// the lock stays set until Prgm Flash's first step.  False when the unit
// refused.
bool clearLock(core::Program& p) {
  core::ProgramState& s = p.state;
  core::recordLock(p);
  if (!s.RecordHolds.lock) return true;
  core::recordLockChange(p, core::LockChange::Cleared);
  if (!s.RecordTrouble.empty()) return true;
  // A clearing whose answer was lost may still have been done.
  s.LockCleared = true;
  s.LockClearedBy = s.RecordId;
  send(p, "CAL:LOCK 0");
  return s.Er == 0;
}

}  // namespace

LinkOutcome FirstLinkBranch(core::Program& p) {
  core::ProgramState& s = p.state;
  s.UpdateState = core::stage::kIdentified;
  s.OldIDN = s.Instring;
  // A new update: it gets a record of its own.
  s.RecordId.clear();
  s.RecordHolds = {};
  s.LockCleared = false;
  s.LockClearedBy.clear();
  s.FlashOffered = false;
  s.ErasedChosen = false;
  s.SNstring = core::takenSerial(s.OldIDN).value_or("");
  // Read again below: an earlier unit's must not stand for this one's.
  s.macaddr.clear();

  // The record may know this unit: an erased one, or one that an update
  // left unfinished.  Its update is finished rather than captured over.
  bool erasedUnknown = false;
  if (const auto o = linkRecordedUnit(p, p.record.unfinished(), erasedUnknown))
    return *o;

  // The lock is cleared only for an update this program offers, and its
  // clearing is on record first.  The commands go to the unit in the
  // order every unit of the model has been updated with.
  const FirmwareVerdict verdict = firmwareVerdict(s.OldIDN);
  const bool modelOk =
      s.OldIDN.find(core::release::kModel) != std::string::npos;
  const bool offered = modelOk && verdict != FirmwareVerdict::NotOffered;
  if (!captureLock(p))
    return endUncaptured(p, "Unable to read the calibration lock of the unit.");
  if (offered) {
    core::recordBegan(p);
    if (s.Lockstate == 1 && !clearLock(p))
      return endUncaptured(p,
                           "Unable to clear the calibration lock of the unit.");
  }
  if (!captureUserIdentity(p))
    return endUncaptured(p, "Unable to read the user identity of the unit.");
  if (offered) core::recordUserIdentity(p);
  if (!modelMatches(p)) return LinkOutcome::NotUpdatable;
  if (!ReadMacAddress(p)) {
    if (s.LockCleared) restoreLock(p);
    return LinkOutcome::NotCaptured;
  }
  // An earlier run that cleared this unit's lock and ended before it could
  // set it again left the unit unlocked: the lock it recorded is the
  // unit's, and this run sets it again if no update follows.
  if (s.Lockstate == 0) {
    if (const auto by = p.record.lockLeftClearedBy(
            s.SNstring, core::TextBeforeNul(s.macaddr), s.RecordId)) {
      s.Lockstate = 1;
      s.LockCleared = true;
      s.LockClearedBy = *by;
    }
  }
  if (offered) {
    core::recordLock(p);
    core::recordMac(p);
    if (s.LockCleared && s.LockClearedBy != s.RecordId)
      core::recordLockChange(p, core::LockChange::Cleared);
  }
  const FirmwareVerdict judged = JudgeFirmwareDate(p);
  if (judged == FirmwareVerdict::NotOffered) return LinkOutcome::NotUpdatable;
  if (erasedUnknown) {
    // In place of the date's report: the progress window shows five
    // lines, and this is what the operator must read.
    core::SetProgress(p, "This unit's identity was erased (serial " +
                             std::string(core::kErasedSerial) + ").");
    core::AppendLine(p, "The update record holds no unfinished update of it.");
    core::AppendLine(p, "Prgm Flash programs it, writing no identity back.");
    return LinkOutcome::OfferedErased;
  }
  return judged == FirmwareVerdict::Current ? LinkOutcome::Current
                                            : LinkOutcome::Offered;
}

}  // namespace gw::unit
