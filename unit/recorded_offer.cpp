/*
 * Decides whether a linked unit belongs to an interrupted update, and resumes that update if the
 * operator agrees. linkRecordedUnit screens the identity in OldIDN, reads the MAC address and lets
 * core::whichUnit judge both against the record. An accepted update is copied into p.state by
 * takeOnRecorded, from where either Prgm Flash or CompletionBranch carries on. A refusal clears
 * the identity and ends the link with its own outcome, while an empty result hands control back to
 * the ordinary first link.
 */
#include "unit/recorded_offer.h"

#include <string>

#include "core/buffer_text.h"
#include "core/messages.h"
#include "core/own_unit.h"
#include "link/own_unit_check.h"
#include "unit/completion.h"
#include "unit/first_link.h"
#include "update/restore_identity.h"

namespace gw::unit {

namespace {

using core::Control;

// Any match other than Captured is worded as a half-finished restore, so only a match that
// core::whichUnit accepted belongs here.
std::string finishPrompt(const core::ProgramState& s,
                         const core::UnfinishedUpdate& u,
                         core::UnitMatch match) {
  return "The unit at " + s.SrvrName +
         " is the unit of an update that did not finish (" +
         core::updateName(u) + ")." + s.NL + s.NL + "It shows " +
         (match == core::UnitMatch::Captured
              ? "the recorded serial number and MAC address."
              : "the recorded serial number or MAC address, the other "
                "erased: a restore that did not finish.") +
         s.NL + s.NL + (u.programmed ? "" : "Program the flash again, then ") +
         "Write back: " + stillToWrite(u) + "." + s.NL +
         "Then relink to verify it." + s.NL + s.NL + "Finish that update now?";
}

// The update taken on: its identity goes back on this link, or its flash
// is programmed again first.
LinkOutcome finish(core::Program& p, const core::UnfinishedUpdate& u) {
  // State first: CompletionBranch is handed only p, so the recorded identity has to be in p.state
  // by then.
  takeOnRecorded(p, u);
  p.view.setText(Control::txtSvrResp,
                 u.unit.userIdentity.value_or(u.unit.identity));
  if (!u.programmed) {
    core::SetProgress(p, "Update of serial " + u.unit.serial + " taken on.");
    core::AppendLine(p, "Its programming did not finish.");
    core::AppendLine(p, "Press Prgm Flash to program the unit again.");
    return LinkOutcome::FlashAgain;
  }
  return CompletionBranch(p);
}

// Nothing of the record was taken on for this unit: nothing is written.
LinkOutcome nothingTaken(core::Program& p, const std::string& why,
                         LinkOutcome o) {
  core::ProgramState& s = p.state;
  p.view.setEnabled(Control::cmdLdFlash, false);
  core::SetProgress(p, why);
  core::AppendLine(p, "Nothing was written to the unit.");
  // A relink offers again.
  s.UpdateState = core::stage::kNoUnit;
  s.OldIDN.clear();
  return o;
}

// An erased unit, or a serial number that an unfinished update holds.
bool mayBeRecorded(const std::string& identity,
                   const core::RecordedUpdates& rec) {
  const auto serial = core::takenSerial(identity);
  if (!serial) return false;
  // Passes even with no unfinished update, since linkRecordedUnit must still report an erased unit
  // that nobody recorded.
  if (*serial == core::kErasedSerial) return true;
  for (const core::UnfinishedUpdate& u : rec.unfinished)
    if (u.unit.serial == *serial) return true;
  return false;
}

}  // namespace

std::string stillToWrite(const core::UnfinishedUpdate& u) {
  // For an identity holding 02.17 this gives "02." followed by the release's minor revision, the
  // same text that RestoreIdentity sends.
  const auto revision = update::RevisionText(u.unit.identity);
  return "revision " + revision.value_or("(none in the recorded identity)") +
         ", " + core::describeUnit(u.unit) + ", calibration date today";
}

void takeOnRecorded(core::Program& p, const core::UnfinishedUpdate& u) {
  core::ProgramState& s = p.state;
  s.OldIDN = u.unit.identity;
  s.SNstring = u.unit.serial;
  // As the library left the buffer on the first link: the text, its NUL,
  // the blanks it was handed.
  s.macaddr = u.unit.mac + '\0';
  // A 17-character MAC address takes 18 places with its NUL, and blanks fill the rest up to
  // kMacLen.
  s.macaddr.resize(core::kMacLen, ' ');
  // RestoreIdentity sends CAL:IDN only when this is 1, so a unit recorded without a user identity
  // gets none.
  s.userIDNFlg = u.unit.userIdentity ? 1 : 0;
  s.userIDN = u.unit.userIdentity.value_or("");
  s.Lockstate = u.unit.lock;
  s.UpdateState =
      u.programmed ? core::stage::kProgrammed : core::stage::kIdentified;
  // True even when programming broke off: ProgramFlash then accepts a unit whose identity is
  // partly erased, sends no lock command and records no second start.
  s.FlashReached = true;
  s.LockCleared = false;
  // The lost run may have died after its restore set the lock again, and
  // a locked unit refuses the fields: clear it first, as a second restore
  // of one run does.
  s.RestoreTried = true;
  s.RecordId = u.id;
  s.RecordHolds = {true, true, true};
  s.FlashOffered = !u.programmed;
  p.view.setEnabled(Control::cmdLdFlash, !u.programmed);
}

std::optional<LinkOutcome> linkRecordedUnit(core::Program& p,
                                            const core::RecordedUpdates& rec,
                                            bool& erasedUnknown) {
  core::ProgramState& s = p.state;
  // Cleared ahead of the early returns, so it ends up true only on the last path.
  erasedUnknown = false;
  if (!mayBeRecorded(s.OldIDN, rec)) return std::nullopt;
  p.view.setText(Control::txtSvrResp, s.OldIDN);
  if (!ReadMacAddress(p)) return LinkOutcome::NotCaptured;
  const core::ShownUnit shown{s.OldIDN, core::TextBeforeNul(s.macaddr)};
  const core::UnitDecision d =
      core::whichUnit(shown, std::nullopt, rec.unfinished);
  switch (d.whose) {
    case core::Whose::Recorded: {
      const core::UnfinishedUpdate& u = d.candidates.front();
      if (p.view.messageBox(
              finishPrompt(s, u, d.match), std::string(kFinishTitle),
              core::MsgButtons::YesNoDefaultNo) == core::MsgAnswer::Yes)
        return finish(p, u);
      s.DeclinedUpdate = u.id;
      return nothingTaken(p,
                          "The unit's update " + u.id +
                              " did not finish, and it was not taken on.",
                          LinkOutcome::FinishDeclined);
    }
    case core::Whose::Choice: {
      // The answer is an index into the candidates; the optional is tested for presence, so
      // picking entry 0 still counts as a choice.
      if (const auto picked = link::askWhichUnit(p, d.candidates)) {
        s.ErasedChosen = true;
        return finish(p, d.candidates[*picked]);
      }
      return nothingTaken(p,
                          "No update of the record was chosen for this unit.",
                          LinkOutcome::ErasedUnknown);
    }
    default:
      break;
  }
  if (!core::looksErased(shown.identity, *shown.mac)) return std::nullopt;
  // A record read only in part may hide this unit's update, so the link stops here instead of
  // reporting the unit as unrecorded.
  if (!rec.trouble.empty())
    return nothingTaken(p,
                        "This unit's identity was erased, and the update "
                        "record could not be read in full: " +
                            rec.trouble + ".",
                        LinkOutcome::ErasedUnknown);
  erasedUnknown = true;
  return std::nullopt;
}

}  // namespace gw::unit
