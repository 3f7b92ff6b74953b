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
#include "unit/erased_offer.h"
#include "unit/firmware_date.h"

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
  if (relocked)
    p.state.LockCleared = false;
  else
    core::AppendLine(p, "The calibration lock could not be set again.");
  if (errorShown && (relocked || !p.view.isVisible(Control::txtError))) {
    p.view.setText(Control::txtError, error);
    p.view.setVisible(Control::txtError, true);
  }
}

// Ends a branch that could not capture what the update must write back.
LinkOutcome endUncaptured(core::Program& p, const std::string& firstLine,
                          bool relock) {
  p.view.setEnabled(Control::cmdLdFlash, false);
  core::SetProgress(p, firstLine);
  core::AppendLine(p, "The unit can't be updated safely without it.");
  core::AppendLine(p, "Exit and start this program again to retry.");
  if (relock) restoreLock(p);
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

bool readMacAddress(core::Program& p) {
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

}  // namespace

LinkOutcome FirstLinkBranch(core::Program& p) {
  core::ProgramState& s = p.state;
  s.UpdateState = core::stage::kIdentified;
  s.OldIDN = s.Instring;
  // A new update: it gets a record of its own.
  s.RecordId.clear();
  s.LockCleared = false;

  // Everything is read before anything is changed: the lock is cleared
  // last, once the record holds what the unit had, so that a program
  // ended on the way leaves the unit as it was or the record knowing it.
  if (!captureLock(p))
    return endUncaptured(p, "Unable to read the calibration lock of the unit.",
                         false);
  if (!captureUserIdentity(p))
    return endUncaptured(p, "Unable to read the user identity of the unit.",
                         false);
  if (!modelMatches(p)) return LinkOutcome::NotUpdatable;
  if (!readMacAddress(p)) return LinkOutcome::NotCaptured;
  if (core::looksErased(s.OldIDN, core::TextBeforeNul(s.macaddr))) {
    const LinkOutcome o = offerRecordedUpdates(p);
    if (o != LinkOutcome::ErasedUnknown) return o;
    // The erased values are no identity to keep, and a relink offers again.
    s.UpdateState = core::stage::kNoUnit;
    s.OldIDN.clear();
    return o;
  }
  // An earlier run of this program that cleared the lock and ended before
  // it could set it again left the unit unlocked: the lock it recorded is
  // the unit's.
  if (s.Lockstate == 0 &&
      p.record.lockLeftCleared(s.OldIDN, core::TextBeforeNul(s.macaddr)))
    s.Lockstate = 1;
  const FirmwareVerdict verdict = JudgeFirmwareDate(p);
  if (verdict == FirmwareVerdict::NotOffered) return LinkOutcome::NotUpdatable;
  // Programming is offered: what it would erase goes on disk first.
  core::recordBegan(p);
  if (s.Lockstate == 1) {
    // A clearing whose answer was lost may still have been done.
    s.LockCleared = true;
    send(p, "CAL:LOCK 0");
    if (s.Er != 0)
      return endUncaptured(
          p, "Unable to clear the calibration lock of the unit.", true);
  }
  return verdict == FirmwareVerdict::Current ? LinkOutcome::Current
                                             : LinkOutcome::Offered;
}

}  // namespace gw::unit
