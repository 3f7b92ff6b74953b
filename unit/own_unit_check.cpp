/*
 * Decides whether the unit now answering may be given the captured identity, by matching its
 * identity reply and MAC address against the captured ones. A match passes without a question, an
 * erased unit passes only on the operator's Yes, and a different one is refused. Instring must
 * still hold the identity reply when the check starts. The refusals disable Prgm Flash and add
 * messages but leave the captured values alone, so a relink can be checked against them again.
 */
#include "unit/own_unit_check.h"

#include <string>

#include "core/buffer_text.h"
#include "core/messages.h"
#include "core/own_unit.h"
#include "core/recording.h"

namespace gw::unit {

namespace {

using core::Control;

std::string confirmPrompt(const core::ProgramState& s,
                          const core::CapturedUnit& u) {
  return "The unit at " + s.SrvrName +
         " is erased: its serial number and MAC address read " +
         std::string(core::kErasedSerial) + " and " +
         std::string(core::kErasedMac) + ", as the new firmware leaves them." +
         s.NL + s.NL + "Is it the unit being updated?" + s.NL +
         "    Serial number: " + u.serial + s.NL + "    MAC address: " + u.mac +
         s.NL + "    User identity: " + u.userIdentity.value_or("none") + s.NL +
         s.NL +
         "Check the serial number on the unit's label.  Yes writes this "
         "identity to it; answer No if it is another unit.";
}

void notConfirmed(core::Program& p) {
  p.view.setEnabled(Control::cmdLdFlash, false);
  core::AppendLine(p, "Not confirmed: nothing was written to the unit.");
  core::AppendLine(p, "Relink when the unit being updated is there.");
}

}  // namespace

OwnUnit checkOwnUnit(core::Program& p) {
  core::ProgramState& s = p.state;
  // Read into a local, since macaddr keeps the captured address for the write-back.
  std::string mac(core::kMacLen, ' ');
  s.Er = p.lib.mac_address(core::mac_mode::kRead, mac);
  if (s.Er != 0) {
    core::ShowError(p, "Device MAC address read Error" + core::NumText(s.Er));
    core::AppendLine(p, "Nothing was written to the unit: relink to retry.");
    return OwnUnit::MacUnread;
  }
  const core::CapturedUnit captured = core::capturedUnit(s);
  switch (core::matchUnit(captured, s.Instring, core::TextBeforeNul(mac))) {
    case core::UnitMatch::Captured:
    case core::UnitMatch::PartlyRestored:
      return OwnUnit::Yes;
    // Erased units show the same serial number and MAC address, so the replies can't tell which
    // one this is; the operator has to read the label.
    case core::UnitMatch::Erased:
      if (p.view.messageBox(confirmPrompt(s, captured),
                            std::string(kConfirmUnitTitle),
                            core::MsgButtons::YesNo) == core::MsgAnswer::Yes)
        return OwnUnit::Yes;
      notConfirmed(p);
      return OwnUnit::NotConfirmed;
    case core::UnitMatch::Other:
      break;
  }
  refuseOtherUnit(p);
  return OwnUnit::Other;
}

void refuseOtherUnit(core::Program& p) {
  p.view.setEnabled(Control::cmdLdFlash, false);
  core::AppendLine(p,
                   "A different unit answered than the one identified on the "
                   "first link.");
  // Once a flash step was reached the unit may be partly programmed, so the operator is sent back
  // to it; before that, a new run can capture a unit afresh.
  if (p.state.FlashReached) {
    core::AppendLine(p, "Nothing was written to it.");
    core::AppendLine(p, "Put the unit being updated back and relink.");
  } else {
    core::AppendLine(p,
                     "Prgm Flash is disabled. Exit and start this program "
                     "again to update this unit.");
  }
}

}  // namespace gw::unit
