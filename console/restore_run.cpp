#include "console/restore_run.h"

#include "console/run_end.h"
#include "console/unit_probe.h"
#include "console/update_run.h"
#include "core/own_unit.h"
#include "unit/erased_offer.h"
#include "update/restore_identity.h"

namespace gw::console {

namespace {

using core::Control;

std::string whatIsWritten(const core::UnfinishedUpdate& e, bool resume) {
  const core::CapturedUnit& u = e.unit;
  const auto revision = update::RevisionText(u.identity);
  return std::string(resume ? "Program the flash again from the release's "
                              "images, then write back: "
                            : "Write back: ") +
         "revision " + revision.value_or("(none in the recorded identity)") +
         ", " + core::describeUnit(u) + ", calibration date today.";
}

std::string matchText(core::UnitMatch m) {
  switch (m) {
    case core::UnitMatch::Captured:
      return "It holds the recorded serial number and MAC address.";
    case core::UnitMatch::Erased:
      return "It is erased (serial number " + std::string(core::kErasedSerial) +
             ", MAC " + std::string(core::kErasedMac) +
             ", as the factory code image leaves it).  An erased unit can't "
             "be told from another: make sure it is the one of this update.";
    case core::UnitMatch::PartlyRestored:
      return "It holds the recorded serial number or MAC address, the other "
             "erased: a restore that did not finish.";
    case core::UnitMatch::Other:
      return "It holds another serial number or MAC address than the "
             "recorded and the erased ones.";
  }
  return "";
}

// The unit as it answers now, read before anything is written to it.
struct Looked {
  std::optional<Outcome> refused;
  ProbedUnit unit;
};

Looked lookAtUnit(Driver& d, Events& events) {
  d.view().step("Check the unit");
  Looked l;
  l.unit = probeUnit(d.program());
  if (!l.unit.read)
    l.refused =
        makeOutcome(Exit::Untouched,
                    "The unit could not be read: nothing was written to it.");
  else
    events.note("The unit answers: " + l.unit.identity + ", MAC " + l.unit.mac);
  return l;
}

core::UnitMatch matchOf(const core::UnfinishedUpdate& u, const ProbedUnit& at) {
  return core::matchUnit(u.unit, at.identity, at.mac);
}

// Without --record: the unfinished update whose serial number or MAC the
// unit still shows (the newest, if several do), else for an erased unit
// the only one that may be its.  Several: the operator names one.
std::optional<Outcome> choose(const std::vector<core::UnfinishedUpdate>& all,
                              const ProbedUnit& at,
                              core::UnfinishedUpdate& chosen) {
  std::vector<core::UnfinishedUpdate> erased;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const core::UnitMatch m = matchOf(*it, at);
    if (m == core::UnitMatch::Captured ||
        m == core::UnitMatch::PartlyRestored) {
      chosen = *it;
      return std::nullopt;
    }
    if (m == core::UnitMatch::Erased) erased.push_back(*it);
  }
  if (erased.size() == 1) {
    chosen = erased.front();
    return std::nullopt;
  }
  if (erased.empty())
    return makeOutcome(Exit::Untouched,
                       "The unit is not the unit of any unfinished update of "
                       "the record: restore writes nothing to it.");
  return severalMayBeIts(erased);
}

std::optional<Outcome> confirmed(Events& events, BoxAnswers& answers) {
  const std::string title = "Restore the unit's identity";
  const std::string prompt = "Write these values to the unit?";
  events.box(title, prompt, core::MsgButtons::YesNo);
  events.asking(true);
  const Answer a = answers.confirm(prompt);
  events.asking(false);
  events.answered(a.answer, a.by);
  if (a.answer == core::MsgAnswer::Yes) return std::nullopt;
  return makeOutcome(Exit::Untouched, "Not confirmed: nothing was written.");
}

std::string refusalText(const record::HistoryEntry& e,
                        record::NotRestorable why) {
  const std::string name =
      "Update " + std::to_string(e.number) + " (" + e.update.id + ")";
  switch (why) {
    case record::NotRestorable::Verified:
      return name + " was verified: nothing to restore.";
    case record::NotRestorable::NeverStarted:
      return name +
             " never started programming: the unit kept its identity, "
             "nothing to restore.";
    case record::NotRestorable::FileDamaged:
      return "The record file " + e.file + " is damaged at line " +
             std::to_string(e.damagedLine) +
             ": restore writes nothing from it.";
    case record::NotRestorable::NotCaptured:
      return name +
             " lacks a captured value (or it was cut short): restore writes "
             "nothing from it.";
    case record::NotRestorable::OtherModel:
      return name + " is of another model: this program restores only the " +
             std::string(core::release::kManufacturer) + " model " +
             std::string(core::release::kModel) + ".";
    case record::NotRestorable::Implausible:
      return name +
             " holds values that no unit gives: restore writes nothing from "
             "it.";
  }
  return name + ": restore writes nothing from it.";
}

// The update named with --record, or why it can't be restored.
std::optional<Outcome> named(const record::History& history,
                             const std::string& which,
                             core::UnfinishedUpdate& chosen) {
  const record::HistoryEntry* e = record::findUpdate(history, which);
  if (e == nullptr)
    return makeOutcome(Exit::Usage,
                       "The update record holds no update " + which + ".");
  if (const auto why = record::whyNotRestorable(*e)) {
    const bool nothingToDo = *why == record::NotRestorable::Verified ||
                             *why == record::NotRestorable::NeverStarted;
    return makeOutcome(nothingToDo ? Exit::NothingToDo : Exit::Untouched,
                       refusalText(*e, *why));
  }
  for (const core::UnfinishedUpdate& u : record::unfinishedUpdates(history))
    if (u.id == e->update.id) chosen = u;
  return std::nullopt;
}

}  // namespace

Outcome runRestore(Driver& d, Events& events, BoxAnswers& answers,
                   const record::History& history, const std::string& which) {
  core::UnfinishedUpdate chosen;
  const auto all = record::unfinishedUpdates(history);
  if (!which.empty()) {
    if (auto o = named(history, which, chosen)) return report(events, *o);
  } else if (all.empty()) {
    // An update that did not finish but can't be restored is told, not
    // passed over.
    for (auto it = history.entries.rbegin(); it != history.entries.rend(); ++it)
      if (!it->update.finished && record::flashStarted(it->update))
        return report(
            events,
            makeOutcome(Exit::Untouched,
                        refusalText(*it, *record::whyNotRestorable(*it))));
    return report(events,
                  makeOutcome(Exit::NothingToDo,
                              "The update record holds no unfinished update: "
                              "nothing to restore."));
  }
  if (!answers.confirmable())
    return report(
        events, makeOutcome(Exit::Usage,
                            "Restore asks before it writes: give --yes, or run "
                            "on a terminal.  Nothing was sent to the unit."));
  // Whether the flash must be programmed again is known only once the
  // update is chosen; both boxes must then find an answer.
  if (auto o = unanswerable(answers, true)) return report(events, *o);
  // Only the reset address gets a link: the link click refuses any other
  // in its own words, before anything is written.
  if (d.settings().address != core::release::kResetAddress)
    return report(
        events, makeOutcome(Exit::Untouched,
                            "Restore links only to the unit's reset address " +
                                std::string(core::release::kResetAddress) +
                                ": nothing was sent."));

  d.startUp();
  if (!d.waitForUnit())
    return finishRun(
        d, events,
        makeOutcome(Exit::Untouched,
                    "The unit at " + d.settings().address +
                        " was not found: nothing was written to it."));
  const Looked looked = lookAtUnit(d, events);
  if (looked.refused) return finishRun(d, events, *looked.refused);
  if (which.empty()) {
    if (auto o = choose(all, looked.unit, chosen))
      return finishRun(d, events, *o);
  }
  const core::UnitMatch m = matchOf(chosen, looked.unit);
  events.note(
      "Update " + std::to_string(chosen.number) + " (" + chosen.id +
      ") began " + chosen.began + " and " +
      (chosen.programmed ? "was programmed" : "did not finish programming") +
      ": " + core::describeUnit(chosen.unit) + ".");
  events.note(matchText(m));
  if (m == core::UnitMatch::Other)
    return finishRun(
        d, events,
        makeOutcome(Exit::Untouched, "This is not the unit of update " +
                                         std::to_string(chosen.number) +
                                         ": restore writes nothing to it."));
  const bool resume = !chosen.programmed;
  events.note(whatIsWritten(chosen, resume));
  if (auto o = confirmed(events, answers)) return finishRun(d, events, *o);

  unit::takeOnRecorded(d.program(), chosen);
  // Nothing is written until the link that restores the identity is made.
  const Exit beforeWriting = resume ? Exit::AfterFlash : Exit::Untouched;
  if (resume) {
    const unit::LinkOutcome o = d.link();
    if (o != unit::LinkOutcome::FlashAgain)
      return finishRun(d, events,
                       judgeRestoreLink(o).value_or(
                           makeOutcome(Exit::Untouched,
                                       "The link failed: nothing was "
                                       "written.")));
    if (auto out = programAndRestore(d)) return finishRun(d, events, *out);
  } else {
    const auto restored = d.relink();
    if (!restored) return finishRun(d, events, notBack(d, beforeWriting));
    if (auto o = judgeRestoreLink(*restored)) {
      // Refused before writing: the unit is as it was.
      if (*restored != unit::LinkOutcome::NotRestored)
        o->exit = Exit::Untouched;
      return finishRun(d, events, *o);
    }
  }
  const auto verified = d.relink();
  if (!verified) return finishRun(d, events, notBack(d, Exit::AfterFlash));
  return finishRun(d, events, judgeVerifyLink(*verified));
}

}  // namespace gw::console
