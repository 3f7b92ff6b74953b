#include "unit/erased_offer.h"

#include <string>

#include "core/buffer_text.h"
#include "core/messages.h"
#include "core/own_unit.h"
#include "unit/completion.h"

namespace gw::unit {

namespace {

using core::Control;

std::string offerPrompt(const core::ProgramState& s,
                        const core::UnfinishedUpdate& u, std::size_t at,
                        std::size_t of) {
  std::string prompt =
      "This unit's identity was erased by an update that did not finish." +
      s.NL + s.NL + "The update record holds an unfinished update";
  if (of > 1)
    prompt += " (" + std::to_string(at) + " of " + std::to_string(of) + ")";
  prompt += ", begun " + u.began + ", of this unit:" + s.NL +
            "    Serial number: " + u.unit.serial + s.NL +
            "    MAC address: " + u.unit.mac + s.NL +
            "    User identity: " + u.unit.userIdentity.value_or("none") +
            s.NL + s.NL +
            "Is this that unit?  Check the serial number on the unit's "
            "label.  Yes finishes that update on it.";
  return prompt;
}

// Nothing of the record fits, or the operator took none.
LinkOutcome nothingTaken(core::Program& p, bool offered) {
  p.view.setEnabled(Control::cmdLdFlash, false);
  core::SetProgress(p, "This unit's identity was erased.");
  core::AppendLine(p, offered ? "No update of the record was chosen for it."
                              : "This computer holds no record of it.");
  core::AppendLine(p, "Nothing was written to the unit.");
  return LinkOutcome::ErasedUnknown;
}

}  // namespace

std::vector<core::UnfinishedUpdate> offeredUpdates(core::Program& p) {
  const core::ProgramState& s = p.state;
  const std::string mac = core::TextBeforeNul(s.macaddr);
  std::vector<core::UnfinishedUpdate> out;
  const auto all = p.record.unfinished();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (core::matchUnit(it->unit, s.OldIDN, mac) != core::UnitMatch::Other)
      out.push_back(*it);
  return out;
}

void takeOnRecorded(core::Program& p, const core::UnfinishedUpdate& u) {
  core::ProgramState& s = p.state;
  s.OldIDN = u.unit.identity;
  s.SNstring = u.unit.serial;
  // As the library left the buffer on the first link: the text, its NUL,
  // the blanks it was handed.
  s.macaddr = u.unit.mac + '\0';
  s.macaddr.resize(core::kMacLen, ' ');
  s.userIDNFlg = u.unit.userIdentity ? 1 : 0;
  s.userIDN = u.unit.userIdentity.value_or("");
  s.Lockstate = u.unit.lock;
  s.UpdateState =
      u.programmed ? core::stage::kProgrammed : core::stage::kIdentified;
  s.FlashReached = true;
  s.LockCleared = false;
  // The lost run may have died after its restore set the lock again, and
  // a locked unit refuses the fields: clear it first, as a second restore
  // of one run does.
  s.RestoreTried = true;
  s.RecordId = u.id;
  p.view.setEnabled(Control::cmdLdFlash, !u.programmed);
}

LinkOutcome offerRecordedUpdates(core::Program& p) {
  const auto offered = offeredUpdates(p);
  for (std::size_t i = 0; i < offered.size(); ++i) {
    const core::UnfinishedUpdate& u = offered[i];
    if (p.view.messageBox(offerPrompt(p.state, u, i + 1, offered.size()),
                          std::string(kOfferTitle),
                          core::MsgButtons::YesNo) != core::MsgAnswer::Yes)
      continue;
    takeOnRecorded(p, u);
    p.view.setText(Control::txtSvrResp,
                   u.unit.userIdentity.value_or(u.unit.identity));
    if (!u.programmed) {
      core::SetProgress(p, "Update of serial " + u.unit.serial + " taken on.");
      core::AppendLine(p, "Its programming did not finish.");
      core::AppendLine(p, "Press Prgm Flash to program the unit again.");
      return LinkOutcome::FlashAgain;
    }
    // The operator has just named this unit: its identity goes back on
    // this link.
    return CompletionBranch(p);
  }
  return nothingTaken(p, !offered.empty());
}

}  // namespace gw::unit
