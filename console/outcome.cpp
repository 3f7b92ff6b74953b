/*
 * Decides how a run ends, by turning what the handlers report after linking, programming,
 * restoring and verifying into an exit code and a message. The judges of the first three steps
 * return nothing when the run may go on and an Outcome when it must stop there, while
 * judgeVerifyLink() gives a verdict in either case. The exit code tells the state of the unit more
 * than the kind of error: Untouched where nothing was written, AfterFlash where an update is left
 * unfinished.
 */
#include "console/outcome.h"

#include "core/own_unit.h"
#include "core/recording.h"

namespace gw::console {

// Sets the code and the message alone; a caller that knows the update's id or the command to
// finish it fills those in afterwards, as the FinishDeclined case does.
Outcome makeOutcome(Exit exit, std::string message) {
  Outcome o;
  o.exit = exit;
  o.message = std::move(message);
  return o;
}

// These names go out as "outcome" in the JSON result event, so changing one changes what scripts
// read. A value outside the enum reads as "failed", the same as OtherFailure.
std::string_view exitName(Exit e) {
  switch (e) {
    case Exit::Verified:
      return "verified";
    case Exit::OtherFailure:
      return "failed";
    case Exit::Usage:
      return "usage";
    case Exit::NothingToDo:
      return "nothing-to-do";
    case Exit::Untouched:
      return "failed-unit-untouched";
    case Exit::AfterFlash:
      return "failed-after-flash";
    case Exit::LockLeftCleared:
      return "lock-left-cleared";
  }
  return "failed";
}

std::string listUpdates(const std::vector<core::ChoiceItem>& updates) {
  // Each update begins with a line feed, so the list can be hung straight onto a sentence: id A
  // with label B adds the indented line "--record A: B".
  std::string out;
  for (const core::ChoiceItem& u : updates)
    out += "\n  --record " + (u.id.empty() ? std::string("(none)") : u.id) +
           ": " + u.label;
  return out;
}

// `couldPick` tells whether the operator had the chance to choose. If so, choosing none is an
// answer, and the run ends as Untouched; if not, the command lacks an argument, and it ends as
// Usage with the ids to choose from. Both callers make sure that the list is not empty.
Outcome erasedNotNamed(const std::vector<core::ChoiceItem>& updates,
                       bool couldPick) {
  if (couldPick)
    return makeOutcome(Exit::Untouched,
                       "No update of the record was picked for this erased "
                       "unit: nothing was written to it.");
  return makeOutcome(
      Exit::Usage,
      "This unit's identity was erased, and " +
          std::string(updates.size() == 1
                          ? "the update record holds an unfinished update "
                            "that may be its"
                          : "the update record holds " +
                                std::to_string(updates.size()) +
                                " unfinished updates that may be its") +
          ": nothing was written to it.  Check the serial number on the "
          "unit's label, and name its update with --record ID (or run on a "
          "terminal):" +
          listUpdates(updates));
}

// An empty result means the run goes on to its next step. `offered` holds the updates an erased
// unit may belong to and is read for ErasedUnknown alone.
std::optional<Outcome> judgeFirstLink(
    const core::Program& p, unit::LinkOutcome o,
    const std::vector<core::ChoiceItem>& offered, bool couldPick) {
  using unit::LinkOutcome;
  const core::ProgramState& s = p.state;
  switch (o) {
    case LinkOutcome::Offered:
    case LinkOutcome::OfferedErased:
      // The window leaves that choice to the operator, who reads that the
      // record was not written; unattended, the identity would live only
      // in this process.
      if (!core::recordHoldsUnit(s))
        return makeOutcome(
            Exit::Untouched,
            "The update record could not be written in " + p.record.where() +
                ", so nothing is programmed: the unit's identity would live "
                "only in this program.  Run the command again with "
                "XDG_STATE_HOME set to a folder that can be written.");
      return std::nullopt;
    case LinkOutcome::FlashAgain:
    case LinkOutcome::Restored:
      return std::nullopt;
    case LinkOutcome::NotRestored:
      return makeOutcome(Exit::AfterFlash,
                         "The unit's identity was not restored.");
    case LinkOutcome::NotLinked:
      return makeOutcome(Exit::Untouched, "No link was made to " + s.SrvrName +
                                              ": nothing was sent to it.");
    case LinkOutcome::NoIdentity:
      return makeOutcome(
          Exit::Untouched,
          "The link failed: nothing was sent that changes the unit.");
    case LinkOutcome::NotCaptured:
      return makeOutcome(Exit::Untouched,
                         "The unit check failed: nothing was programmed, and "
                         "the unit is as it was.");
    case LinkOutcome::NotUpdatable:
      return makeOutcome(Exit::NothingToDo,
                         "This program does not update this unit (see above): "
                         "nothing to do.");
    case LinkOutcome::Current:
      return makeOutcome(Exit::NothingToDo,
                         "The unit runs firmware " +
                             std::string(core::release::kFirmwareDate) +
                             " already: nothing to do.");
    case LinkOutcome::ErasedUnknown:
      // With no candidates there is no id to ask for, so the message points to the record and not
      // to the command line.
      if (offered.empty())
        return makeOutcome(Exit::Untouched,
                           "This unit's identity was erased, and the update "
                           "record could not be read in full (see above): "
                           "nothing was written to it.");
      return erasedNotNamed(offered, couldPick);
    case LinkOutcome::FinishDeclined: {
      // AfterFlash although this run wrote nothing: the earlier update is still unfinished on the
      // unit. The command goes into its own field, which the JSON result prints separately, and
      // into the message for a person to read.
      Outcome out = makeOutcome(
          Exit::AfterFlash,
          "The unit is that of update " + s.DeclinedUpdate +
              ", which did not finish; it was not taken on, and nothing "
              "was written to the unit.");
      out.updateId = s.DeclinedUpdate;
      out.finishCommand =
          "gateway-update-cli restore --record " + s.DeclinedUpdate;
      out.message += "\nTo finish it: " + out.finishCommand;
      return out;
    }
    // Takes the outcomes not named above, and would silently take one added to the enum later:
    // such a run would end as NothingToDo.
    default:
      break;
  }
  return makeOutcome(Exit::NothingToDo,
                     "The unit at " + s.SrvrName + " does not answer as a " +
                         std::string(core::release::kManufacturer) +
                         " unit: nothing to do.");
}

std::optional<Outcome> judgeProgramming(const core::Program& p,
                                        update::FlashOutcome o) {
  using update::FlashOutcome;
  switch (o) {
    // A reboot that did not happen is not judged a failure at this point; both outcomes let the
    // run go on.
    case FlashOutcome::Rebooted:
    case FlashOutcome::NotRebooted:
      return std::nullopt;
    case FlashOutcome::Failed:
      return makeOutcome(Exit::AfterFlash, "Programming did not finish.");
    case FlashOutcome::NotSent:
      return makeOutcome(Exit::Untouched,
                         "Programming stopped before anything reached the "
                         "unit: the unit is as it was.");
    case FlashOutcome::ReleaseRefused:
      return makeOutcome(Exit::Untouched,
                         "The release is not whole: " + p.state.ReleaseProblem +
                             ".  Nothing was sent to the unit.");
    case FlashOutcome::RecordDeclined:
      return makeOutcome(Exit::Untouched,
                         "The update record could not be written in " +
                             p.record.where() +
                             ", so nothing was programmed.  Run the command "
                             "again with XDG_STATE_HOME set to a folder that "
                             "can be written.");
    // The one outcome whose exit code depends on the state: AfterFlash when FlashReached is set,
    // otherwise Untouched.
    case FlashOutcome::Cancelled:
      break;
  }
  // A warning not answered OK after an earlier flash reached the unit
  // leaves that flash unfinished.
  if (p.state.FlashReached)
    return makeOutcome(Exit::AfterFlash, "Programming did not finish.");
  return makeOutcome(
      Exit::Untouched,
      "The warning was not answered OK: nothing was programmed.");
}

std::optional<Outcome> judgeRestoreLink(
    unit::LinkOutcome o, const std::vector<core::ChoiceItem>& offered,
    bool couldPick) {
  using unit::LinkOutcome;
  // An erased unit that nothing could name: every update it may be is
  // listed, this run's among them, and nothing was written.
  if (o == LinkOutcome::NotConfirmed && !offered.empty() && !couldPick)
    return erasedNotNamed(offered, false);
  // Whatever is not Restored ends as AfterFlash from here on, even when this step wrote nothing:
  // the update stays unfinished until the identity is back. NotConfirmed gets here when the
  // operator could pick or when there was nothing to list.
  switch (o) {
    case LinkOutcome::Restored:
      return std::nullopt;
    case LinkOutcome::OtherUnit:
      return makeOutcome(Exit::AfterFlash,
                         "Another unit answers at the address: nothing was "
                         "written to it.");
    case LinkOutcome::NotConfirmed:
      return makeOutcome(Exit::AfterFlash,
                         "The erased unit was not picked as the one being "
                         "updated: nothing was written to it.");
    default:
      return makeOutcome(Exit::AfterFlash,
                         "The unit's identity was not restored.");
  }
}

// The one judge here that gives Exit::Verified; every other link outcome, whatever its reason,
// counts as not verified.
Outcome judgeVerifyLink(unit::LinkOutcome o) {
  if (o == unit::LinkOutcome::Verified)
    return makeOutcome(Exit::Verified,
                       "The unit runs firmware " +
                           std::string(core::release::kFirmwareDate) +
                           " with its identity restored and verified.");
  return makeOutcome(Exit::AfterFlash, "The update was not verified.");
}

}  // namespace gw::console
