#include "console/restore_run.h"

#include "console/restore_check.h"
#include "console/run_end.h"
#include "console/unit_probe.h"
#include "console/update_run.h"
#include "update/restore_identity.h"

namespace gw::console {

namespace {

using core::Control;

std::string whatIsWritten(const HistoryEntry& e, bool resume) {
  const core::CapturedUnit& u = e.update.unit;
  const auto revision = update::RevisionText(u.identity);
  return std::string(resume ? "Program the flash again from the release's "
                              "images, then write back: "
                            : "Write back: ") +
         "revision " + revision.value_or("(none in the recorded identity)") +
         ", " + describeUnit(u) + ", calibration date today.";
}

std::string matchText(UnitMatch m) {
  switch (m) {
    case UnitMatch::Recorded:
      return "It holds the recorded serial number and MAC address.";
    case UnitMatch::Erased:
      return "It is erased (serial number " + std::string(kErasedSerial) +
             ", MAC " + std::string(kErasedMac) +
             ", as the factory code image leaves it).  An erased unit can't "
             "be told from another: make sure it is the one of this update.";
    case UnitMatch::PartlyRestored:
      return "It holds the recorded serial number or MAC address, the other "
             "erased: a restore that did not finish.";
    case UnitMatch::Other:
      return "It holds another serial number or MAC address than the "
             "recorded and the erased ones.";
  }
  return "";
}

// Reads the unit before anything is written to it; nothing when it may
// take the recorded identity.
std::optional<Outcome> checkUnit(Driver& d, Events& events,
                                 const HistoryEntry& e) {
  // Only the reset address gets a link; the link click that follows
  // refuses any other in its own words, before anything is written.
  if (d.settings().address != core::release::kResetAddress) return std::nullopt;
  d.view().step("Check the unit");
  const ProbedUnit unit = probeUnit(d.program());
  if (!unit.read)
    return makeOutcome(
        Exit::Untouched,
        "The unit could not be read: nothing was written to it.");
  events.note("The unit answers: " + unit.identity + ", MAC " + unit.mac);
  const UnitMatch m = matchUnit(e.update.unit, unit.identity, unit.mac);
  events.note(matchText(m));
  if (m == UnitMatch::Other)
    return makeOutcome(Exit::Untouched, "This is not the unit of update " +
                                            std::to_string(e.number) +
                                            ": restore writes nothing to it.");
  return std::nullopt;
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

}  // namespace

Outcome runRestore(Driver& d, Events& events, BoxAnswers& answers,
                   const History& history, const std::string& which) {
  const HistoryEntry* e =
      which.empty() ? lastUnfinished(history) : findUpdate(history, which);
  if (e == nullptr) {
    if (which.empty())
      return report(events,
                    makeOutcome(Exit::NothingToDo,
                                "The update record holds no unfinished update: "
                                "nothing to restore."));
    return report(events, makeOutcome(Exit::Usage,
                                      "The update record holds no "
                                      "update " +
                                          which + "."));
  }
  if (auto o = refuseRecorded(*e)) return report(events, *o);
  const bool resume = resumesFlash(e->update);
  if (!answers.confirmable())
    return report(
        events, makeOutcome(Exit::Usage,
                            "Restore asks before it writes: give --yes, or run "
                            "on a terminal.  Nothing was sent to the unit."));
  if (auto o = unanswerable(answers, resume)) return report(events, *o);

  const core::Program& p = d.program();
  d.startUp();
  loadRecorded(d.program(), *e);
  events.note("Update " + std::to_string(e->number) + " (" + e->update.id +
              ") began " + e->update.began + " and reached " +
              (lastStage(e->update).empty()
                   ? "no stage"
                   : "\"" + lastStage(e->update) + "\"") +
              ": " + describeUnit(e->update.unit) + ".");
  if (!d.waitForUnit())
    return finishRun(
        d, events,
        makeOutcome(Exit::Untouched,
                    "The unit at " + d.settings().address +
                        " was not found: nothing was written to it."));
  if (auto o = checkUnit(d, events, *e)) return finishRun(d, events, *o);
  events.note(whatIsWritten(*e, resume));
  if (auto o = confirmed(events, answers)) return finishRun(d, events, *o);

  if (resume) {
    d.link();
    if (p.view.isVisible(Control::txtError) || p.state.budlink == 0)
      return finishRun(d, events,
                       makeOutcome(Exit::Untouched,
                                   "The link failed: nothing was written."));
    d.programFlash();
    if (auto o = judgeProgramming(p)) return finishRun(d, events, *o);
  }
  // Nothing is written until the link that restores the identity is made.
  const Exit beforeWriting = resume ? Exit::AfterFlash : Exit::Untouched;
  if (!d.relink()) return finishRun(d, events, notBack(d, beforeWriting));
  if (auto o = judgeRestoreLink(p)) {
    if (p.state.budlink == 0 && p.state.UpdateState == core::stage::kProgrammed)
      o->exit = beforeWriting;
    return finishRun(d, events, *o);
  }
  if (!d.relink()) return finishRun(d, events, notBack(d, Exit::AfterFlash));
  return finishRun(d, events, judgeVerifyLink(p));
}

}  // namespace gw::console
