#include "link/own_unit_check.h"

#include <string>

#include "core/buffer_text.h"
#include "core/messages.h"
#include "core/recording.h"

namespace gw::link {

namespace {

using core::Control;

// The operator named the erased unit that answers after this run's flash
// as another update's: the unit that was programmed may have been that
// one, so the flash is programmed again, once this run's unit is named,
// before its identity goes back.  (A pick of none says nothing of which
// unit was programmed: a restore that must program again would never end
// without a terminal.)
void flashAgain(core::Program& p) {
  core::ProgramState& s = p.state;
  if (s.UpdateState != core::stage::kProgrammed) return;
  s.UpdateState = core::stage::kIdentified;
  s.FlashOffered = true;
  core::recordStage(p, core::UpdateStage::FlashAgain);
}

void notChosen(core::Program& p) {
  p.view.setEnabled(Control::cmdLdFlash, false);
  core::AppendLine(p, "Not this update's unit: nothing was written to it.");
  core::AppendLine(p, "Relink when the unit being updated is there.");
}

// The operator named the erased unit as the unit of another update.
void anotherUpdatesUnit(core::Program& p, const core::UnfinishedUpdate& u) {
  flashAgain(p);
  p.view.setEnabled(Control::cmdLdFlash, false);
  core::AppendLine(p, "The unit is that of update " + u.id +
                          ": nothing of this update was written to it.");
  core::AppendLine(p, "Put the unit being updated back and relink.");
}

}  // namespace

std::optional<std::size_t> askWhichUnit(
    core::Program& p, const std::vector<core::UnfinishedUpdate>& candidates) {
  const core::ProgramState& s = p.state;
  std::vector<core::ChoiceItem> items;
  std::string prompt = "The unit at " + s.SrvrName +
                       " is erased: its serial number and MAC address read " +
                       std::string(core::kErasedSerial) + " and " +
                       std::string(core::kErasedMac) +
                       ", as the new firmware leaves them." + s.NL + s.NL +
                       "It may be the unit of any of these updates:" + s.NL;
  for (const core::UnfinishedUpdate& u : candidates) {
    items.push_back(
        {core::describeUnit(u.unit) + " (" + core::updateName(u) + ")",
         u.unit.serial, u.id});
    prompt += "    " + items.back().label + s.NL;
  }
  prompt += s.NL +
            "Read the serial number on the unit's label and pick the update "
            "that carries it.  Pick none if none does: nothing is written "
            "then.";
  return p.view.chooseOne(prompt, std::string(kWhichUnitTitle), items);
}

OwnUnitCheck checkOwnUnit(core::Program& p, const std::string& identity) {
  core::ProgramState& s = p.state;
  std::string mac(core::kMacLen, ' ');
  s.Er = p.lib.mac_address(core::mac_mode::kRead, mac);
  std::optional<std::string> macText;
  if (s.Er == 0) macText = core::TextBeforeNul(mac);
  const core::UnitDecision d = core::whichUnit(
      {identity, macText}, core::RunUnit{core::capturedUnit(s), s.RecordId},
      p.record.unfinished().unfinished);
  switch (d.whose) {
    case core::Whose::ThisRun:
      return {OwnUnit::Yes, d.match};
    case core::Whose::Choice: {
      // Erased units look alike: once the operator has picked this update
      // for one, the question is not asked again until it restarts.
      if (s.ErasedChosen) return {OwnUnit::Yes, d.match};
      const auto picked = askWhichUnit(p, d.candidates);
      if (picked && d.candidates[*picked].thisRun) {
        s.ErasedChosen = true;
        return {OwnUnit::Yes, d.match};
      }
      if (picked)
        anotherUpdatesUnit(p, d.candidates[*picked]);
      else
        notChosen(p);
      return {OwnUnit::NotChosen, core::UnitMatch::Other};
    }
    case core::Whose::Unread:
      core::ShowError(p, "Device MAC address read Error" + core::NumText(s.Er));
      core::AppendLine(p, "Nothing was written to the unit: relink to retry.");
      return {OwnUnit::MacUnread, core::UnitMatch::Other};
    default:
      break;
  }
  refuseOtherUnit(p);
  return {OwnUnit::Other, core::UnitMatch::Other};
}

void refuseOtherUnit(core::Program& p) {
  p.view.setEnabled(Control::cmdLdFlash, false);
  core::AppendLine(p,
                   "A different unit answered than the one identified on the "
                   "first link.");
  if (p.state.FlashReached) {
    core::AppendLine(p, "Nothing was written to it.");
    core::AppendLine(p, "Put the unit being updated back and relink.");
  } else {
    core::AppendLine(p,
                     "Prgm Flash is disabled. Exit and start this program "
                     "again to update this unit.");
  }
}

}  // namespace gw::link
