/*
 * Finishes an update whose run was lost, by writing the recorded identity back to its unit, or
 * sets again a calibration lock that an update left cleared. runRestore settles from the history
 * alone what can be done, then starts the driver, reads the unit, matches it to the recorded
 * update and asks before anything is written. The recorded values then go into the program's
 * state, and the driver's links work from there: link and programming when the flash did not
 * finish, else a relink that restores, and in both cases a last relink that verifies.
 */
#include "console/restore_run.h"

#include "console/run_end.h"
#include "console/unit_probe.h"
#include "console/update_run.h"
#include "core/own_unit.h"
#include "core/recording.h"
#include "link/lock_again.h"
#include "link/own_unit_check.h"
#include "unit/recorded_offer.h"

namespace gw::console {

namespace {

std::string matchText(core::UnitMatch m) {
  switch (m) {
    case core::UnitMatch::Captured:
      return "It holds the recorded serial number and MAC address.";
    // An erased unit shows neither value that could tie it to one update, so the text says that
    // the tie rests on the operator's naming it.
    case core::UnitMatch::Erased:
      return "It is erased (serial number " + std::string(core::kErasedSerial) +
             ", MAC " + std::string(core::kErasedMac) +
             ", as the factory code image leaves it), and it was named as "
             "the unit of this update.";
    case core::UnitMatch::PartlyRestored:
      return "It holds the recorded serial number or MAC address, the other "
             "erased: a restore that did not finish.";
    default:
      return "It holds another serial number or MAC address than the "
             "recorded and the erased ones.";
  }
}

// The unit as it answers now, read before anything is written to it.
struct Looked {
  // Set when the unit could not be read; unit then holds no usable answer, so callers test this
  // first.
  std::optional<Outcome> refused;
  ProbedUnit unit;
};

// Sends no recorded value and leaves the program's state for later steps to fill, so a refusal
// here can end as Untouched.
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

core::ShownUnit shownOf(const ProbedUnit& at) { return {at.identity, at.mac}; }

// Returns nothing to go on, else the outcome that ends the run. Any answer but Yes counts as a
// refusal, and the box's default is No. The two asking calls bracket the wait, so that events
// knows when an answer is pending.
std::optional<Outcome> confirmed(Events& events, BoxAnswers& answers) {
  const std::string title = "Restore the unit's identity";
  const std::string prompt = "Write these values to the unit?";
  events.box(title, prompt, core::MsgButtons::YesNoDefaultNo);
  events.asking(true);
  const Answer a = answers.confirm(prompt);
  events.asking(false);
  events.answered(a.answer, a.by);
  if (a.answer == core::MsgAnswer::Yes) return std::nullopt;
  return makeOutcome(Exit::Untouched, "Not confirmed: nothing was written.");
}

std::string refusalText(const record::HistoryEntry& e,
                        record::NotRestorable why) {
  const std::string name = "Update " + e.update.id;
  switch (why) {
    case record::NotRestorable::Verified:
      return name + " was verified: nothing to restore.";
    case record::NotRestorable::Superseded:
      return name +
             " was followed by a verified update of the same unit with the "
             "same identity: nothing to restore.";
    case record::NotRestorable::Closed:
      // The reason is optional in the record; without one the parentheses stay empty.
      return name + " was closed (" + e.update.closed.value_or("") +
             "): nothing to restore.";
    case record::NotRestorable::NeverStarted:
      return name +
             " never started programming: the unit kept its identity, "
             "nothing to restore.";
    case record::NotRestorable::NotCaptured:
      return name + " in " + e.file +
             " lacks a captured value, or holds one cut short, damaged or "
             "given twice: restore writes nothing from it.";
    case record::NotRestorable::NoIdentity:
      return name +
             " captured an erased unit: it holds no identity to write back.";
    case record::NotRestorable::OtherModel:
      return name + " is of another model: this program restores only the " +
             std::string(core::release::kManufacturer) + " model " +
             std::string(core::release::kModel) + ".";
    case record::NotRestorable::Implausible:
      return name +
             " holds values that no unit gives: restore writes nothing from "
             "it.";
  }
  // Reached only by a value that no case names: it is refused in general words, so a new reason
  // added to the enum still writes nothing.
  return name + ": restore writes nothing from it.";
}

// An update whose program cleared the unit's calibration lock, never set it
// again, and never started programming.
bool lockLeftCleared(const record::HistoryEntry& e) {
  // The state is known here only by its text, so this must stay word for word what outcomeOf
  // gives. If the two differ, an update that left the lock cleared is treated as one to restore or
  // refuse, and the lock is not set again.
  return record::outcomeOf(e) == "lock left cleared";
}

// An update that can't be restored: nothing to do where it needs nothing
// more, else refused.
Outcome refused(const record::HistoryEntry& e, record::NotRestorable why) {
  // These four need no more work and give exit status 3, so a script can tell them from a refusal.
  // An Implausible record, for example, gives 4: the unit may still need its identity, but not
  // from this record.
  const bool nothingToDo = why == record::NotRestorable::Verified ||
                           why == record::NotRestorable::NeverStarted ||
                           why == record::NotRestorable::Superseded ||
                           why == record::NotRestorable::Closed;
  return makeOutcome(nothingToDo ? Exit::NothingToDo : Exit::Untouched,
                     refusalText(e, why));
}

// The named update, or why it can't be restored.
std::optional<Outcome> named(const record::History& history,
                             const record::HistoryEntry& e,
                             core::UnfinishedUpdate& chosen) {
  // The history entry decides whether a restore is possible; the form that the links need comes
  // from the unfinished list, found by the same id. chosen is left alone when the update is
  // refused.
  if (const auto why = record::whyNotRestorable(e)) return refused(e, *why);
  for (const core::UnfinishedUpdate& u :
       record::unfinishedUpdates(history).unfinished)
    if (u.id == e.update.id) chosen = u;
  return std::nullopt;
}

// Sets the lock again that an update's program cleared and left so, on
// that update's unit only.
Outcome setLockAgain(Driver& d, Events& events, BoxAnswers& answers,
                     const record::HistoryEntry& e, const ProbedUnit& at) {
  core::Program& p = d.program();
  core::ProgramState& s = p.state;
  const core::CapturedUnit& recorded = e.update.unit;
  const auto serial = core::takenSerial(at.identity);
  // The serial number must match in every case, the MAC only where the record holds one: with
  // recorded serial 7654321 and no MAC, a unit that answers 7654321 is accepted on its serial
  // alone. An identity from which no serial can be taken is refused.
  if (!serial || *serial != recorded.serial ||
      (!recorded.mac.empty() && at.mac != recorded.mac))
    return makeOutcome(Exit::Untouched, "This is not the unit of update " +
                                            e.update.id +
                                            ": nothing was written to it.");
  events.note("Update " + e.update.id +
              " cleared the unit's calibration lock and did not set it "
              "again: set it again.");
  if (auto o = confirmed(events, answers)) return *o;
  // This run never linked, so the state is filled by hand as if this program had just cleared the
  // lock on this unit. It comes after the confirmation, so that a refusal leaves no claim in the
  // state that a lock is waiting to be set.
  s.OldIDN = at.identity;
  s.SNstring = recorded.serial;
  s.macaddr = at.mac + '\0';
  s.Lockstate = 1;
  s.RecordId = e.update.id;
  s.LockCleared = true;
  // finishRun names this id in the command it gives the operator if the lock is still cleared when
  // the driver ends.
  s.LockClearedBy = e.update.id;
  if (!link::setLockAgain(p, false))
    return makeOutcome(Exit::LockLeftCleared,
                       "The calibration lock could not be set again: the "
                       "unit is left unlocked.");
  return makeOutcome(Exit::Verified,
                     "The calibration lock is set again: the unit is as it "
                     "was before the update.");
}

// Without --record: the unfinished update that the unit shows by its
// serial number and MAC, else for an erased unit the one the operator
// picks by its label.
std::optional<Outcome> choose(Driver& d, const core::RecordedUpdates& rec,
                              const ProbedUnit& at, bool couldPick,
                              core::UnfinishedUpdate& chosen) {
  core::Program& p = d.program();
  // No update was named, hence the nullopt: the unit's own answer has to single one out among the
  // unfinished ones.
  const core::UnitDecision decision =
      core::whichUnit(shownOf(at), std::nullopt, rec.unfinished);
  switch (decision.whose) {
    case core::Whose::Recorded:
      chosen = decision.candidates.front();
      return std::nullopt;
    case core::Whose::Choice: {
      // The pick is an index into decision.candidates, so it must be applied to that list and not
      // to rec.unfinished, whose order and length may differ.
      const auto picked = link::askWhichUnit(p, decision.candidates);
      if (picked) {
        chosen = decision.candidates[*picked];
        p.state.ErasedChosen = true;
        return std::nullopt;
      }
      return erasedNotNamed(d.offered(), couldPick);
    }
    default:
      break;
  }
  std::string message =
      "The unit is not the unit of any unfinished update of the record: "
      "restore writes nothing to it.";
  // A part of the record that could not be read may hold this unit's update, so the operator is
  // told of it along with the refusal.
  if (!rec.trouble.empty()) message += "\n" + rec.trouble + ".";
  return makeOutcome(Exit::Untouched, message);
}

// The newest update of the unit at the address that left its lock cleared.
const record::HistoryEntry* lockLeftBy(const record::History& history,
                                       const ProbedUnit& at) {
  // Without a serial number no update can be tied to the unit, and the result is null, as it is
  // when no update left this unit's lock cleared.
  const auto serial = core::takenSerial(at.identity);
  if (!serial) return nullptr;
  const auto id =
      record::lockLeftClearedBy(history, *serial, at.mac, std::string());
  return id ? record::findUpdate(history, *id) : nullptr;
}

}  // namespace

Outcome runRestore(Driver& d, Events& events, BoxAnswers& answers,
                   const record::History& history, const std::string& which) {
  // Filled by named or by choose. The lock paths leave it empty and return before it is used.
  core::UnfinishedUpdate chosen;
  const core::RecordedUpdates rec = record::unfinishedUpdates(history);
  const record::HistoryEntry* namedEntry = nullptr;
  if (!which.empty()) {
    namedEntry = record::findUpdate(history, which);
    if (namedEntry == nullptr)
      return report(events, makeOutcome(Exit::Usage,
                                        "The update record holds no update " +
                                            which + "."));
    // A lock left cleared is no unfinished flash, so named would refuse it; it waits until the
    // unit has been read.
    if (!lockLeftCleared(*namedEntry)) {
      if (auto o = named(history, *namedEntry, chosen))
        return report(events, *o);
    }
  } else if (rec.unfinished.empty()) {
    // One update that left its lock cleared is enough to skip all the early exits below, since
    // only the unit's answer can tell whether the lock is its own. Otherwise the entries are
    // searched from the last one back, and those that never started programming are passed over.
    bool lockLeft = false;
    for (const record::HistoryEntry& e : history.entries)
      lockLeft = lockLeft || lockLeftCleared(e);
    // An update that did not finish but can't be restored is told, not
    // passed over; a record that could not be read in full is said.
    for (auto it = history.entries.rbegin();
         !lockLeft && it != history.entries.rend(); ++it)
      if (!it->update.finished && record::flashStarted(it->update) &&
          record::whyNotRestorable(*it))
        return report(events, refused(*it, *record::whyNotRestorable(*it)));
    // Comes before the plain "nothing to restore": an unfinished update may stand in the part that
    // could not be read, so status 4 is given and not 3.
    if (!lockLeft && !rec.trouble.empty())
      return report(events,
                    makeOutcome(Exit::Untouched,
                                rec.trouble + ": nothing can be restored from "
                                              "it until it can be read."));
    if (!lockLeft)
      return report(events, makeOutcome(Exit::NothingToDo,
                                        "The update record holds no unfinished "
                                        "update: nothing to restore."));
  }
  if (!answers.confirmable())
    return report(
        events, makeOutcome(Exit::Usage,
                            "Restore asks before it writes: give --yes, or run "
                            "on a terminal.  Nothing was sent to the unit."));
  // Only the reset address gets a link: the link click refuses any other
  // in its own words, before anything is written.
  if (d.settings().address != core::release::kResetAddress)
    return report(
        events, makeOutcome(Exit::Untouched,
                            "Restore links only to the unit's reset address " +
                                std::string(core::release::kResetAddress) +
                                ": nothing was sent."));

  // Up to here results go out through report, as there is nothing to end. From here on each return
  // goes through finishRun, which ends the driver and learns whether the lock is still cleared.
  d.startUp();
  if (!d.waitForUnit())
    return finishRun(
        d, events,
        makeOutcome(Exit::Untouched,
                    "The unit at " + d.settings().address +
                        " was not found: nothing was written to it."));
  const Looked looked = lookAtUnit(d, events);
  if (looked.refused) return finishRun(d, events, *looked.refused);
  if (namedEntry != nullptr && lockLeftCleared(*namedEntry))
    return finishRun(
        d, events, setLockAgain(d, events, answers, *namedEntry, looked.unit));
  if (which.empty()) {
    // Reached only when some update in the history left a lock cleared; that update may belong to
    // another unit. While the record holds unfinished updates, such a lock is set again only by
    // naming its update.
    if (rec.unfinished.empty()) {
      if (const auto* e = lockLeftBy(history, looked.unit))
        return finishRun(d, events,
                         setLockAgain(d, events, answers, *e, looked.unit));
      return finishRun(
          d, events,
          makeOutcome(Exit::Untouched,
                      "The unit is not the unit of any unfinished update of "
                      "the record: restore writes nothing to it."));
    }
    if (auto o = choose(d, rec, looked.unit, answers.canPick(), chosen))
      return finishRun(d, events, *o);
  }
  const core::UnitMatch m =
      core::matchUnit(chosen.unit, looked.unit.identity, looked.unit.mac);
  events.note(
      "Update " + chosen.id + " began " + chosen.began + " and " +
      (chosen.programmed ? "was programmed" : "did not finish programming") +
      ": " + core::describeUnit(chosen.unit) + ".");
  events.note(matchText(m));
  // A named update has not been compared with the unit before this point. A partly restored unit
  // goes on: with 7654321 and 3C:4D:5E recorded, one that answers 7654321 and the erased MAC is
  // written again.
  if (m == core::UnitMatch::Other || m == core::UnitMatch::Unread)
    return finishRun(d, events,
                     makeOutcome(Exit::Untouched,
                                 "This is not the unit of update " + chosen.id +
                                     ": restore writes nothing to it."));
  const bool resume = !chosen.programmed;
  // Programming again asks the warning and the web pages question: both
  // must find an answer before anything is written.
  if (resume) {
    if (auto o = unanswerable(answers, true)) return finishRun(d, events, *o);
  }
  events.note(std::string(resume ? "Program the flash again from the "
                                   "release's images, then write back: "
                                 : "Write back: ") +
              unit::stillToWrite(chosen) + ".");
  if (auto o = confirmed(events, answers)) return finishRun(d, events, *o);

  core::Program& p = d.program();
  // Must come before the link or relink, which take the update from the program's state.
  unit::takeOnRecorded(p, chosen);
  // The operator named this erased unit (or the record's update for it):
  // it is not asked again.
  if (m == core::UnitMatch::Erased) p.state.ErasedChosen = true;
  // Nothing is written until the link that restores the identity is made.
  if (resume) {
    // FlashAgain is the one result that allows programming here. judgeRestoreLink returns nothing
    // for a result it would go on from, so value_or turns that into a failure as well.
    const unit::LinkOutcome o = d.link();
    if (o != unit::LinkOutcome::FlashAgain)
      return finishRun(d, events,
                       judgeRestoreLink(o, d.offered(), answers.canPick())
                           .value_or(makeOutcome(Exit::Untouched,
                                                 "The link failed: nothing was "
                                                 "written.")));
    // A returned outcome means that it stopped on the way; nothing means that the unit is
    // programmed and its identity restored, and only the verifying link is left.
    if (auto out = programAndRestore(d)) return finishRun(d, events, *out);
  } else {
    const auto restored = d.relink();
    // No link was made, so this run wrote nothing: status 4. The same silence after the restoring
    // link gives 5, because the values are written but not yet verified.
    if (!restored) return finishRun(d, events, notBack(d, Exit::Untouched));
    if (auto o = judgeRestoreLink(*restored, d.offered(), answers.canPick())) {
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
