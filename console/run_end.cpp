#include "console/run_end.h"

#include "core/own_unit.h"
#include "core/recording.h"
#include "record/file_record.h"
#include "record/history.h"
#include "update/restore_identity.h"

namespace gw::console {

namespace {

void pointToRecord(Outcome& o, const core::ProgramState& s,
                   const record::FileRecord* record) {
  if (!core::recordHoldsUnit(s)) {
    o.message +=
        "\nThe update record holds nothing of this update.  The unit's "
        "identity was: " +
        core::describeUnit(core::capturedUnit(s)) + ".";
    return;
  }
  const record::History h = record ? record->history() : record::History{};
  const record::HistoryEntry* e = record::findUpdate(h, s.RecordId);
  o.updateId = s.RecordId;
  // Named by its id, so that no other unfinished update can be taken for
  // it, and no update begun later shifts it.
  o.finishCommand = "gateway-update-cli restore --record " + s.RecordId;
  if (e == nullptr) {
    o.message += "\nThe unit's identity is kept in the update record (update " +
                 s.RecordId + ").";
  } else {
    o.recordFile = e->file;
    o.message += "\nThe unit's identity is kept in the update record " +
                 e->file + " (update " + s.RecordId + ").";
  }
  o.message +=
      "\nOnce the unit answers, finish the update with: " + o.finishCommand;
}

// The run stopped at the operator's interrupt, after the library call that
// was under way: what the unit may hold decides what follows.
void interrupted(Driver& d, Outcome& o) {
  core::Program& p = d.program();
  const bool reached = p.state.FlashReached;
  o.exit = reached ? Exit::AfterFlash : Exit::Untouched;
  o.message = reached ? "Interrupted after the flash reached the unit."
                      : "Interrupted before anything that changes the unit "
                        "reached it: the unit is as it was.";
  if (!p.state.RecordId.empty())
    p.record.failure(p.state.RecordId, "Interrupted by the operator");
}

}  // namespace

Outcome notBack(const Driver& d, Exit exit) {
  Outcome o;
  o.exit = exit;
  o.message =
      "The unit at " + d.settings().address + " did not answer within " +
      std::to_string(static_cast<long>(d.settings().rebootWaitSeconds)) + " s.";
  return o;
}

Outcome report(Events& events, Outcome o) {
  events.result(o);
  return o;
}

Outcome finishRun(Driver& d, Events& events, Outcome o) {
  if (d.interrupted() && o.exit != Exit::Verified) interrupted(d, o);
  const core::ProgramState& s = d.program().state;
  if (d.end() == shell::QuitOutcome::QuitUnlocked &&
      o.exit != Exit::AfterFlash) {
    const std::string by =
        s.LockClearedBy.empty() ? s.RecordId : s.LockClearedBy;
    o.exit = Exit::LockLeftCleared;
    o.message +=
        "\nThe calibration lock that this program cleared could "
        "not be set again: the unit is left unlocked.";
    if (!by.empty()) {
      o.updateId = by;
      o.finishCommand = "gateway-update-cli restore --record " + by;
      o.message +=
          "\nOnce the unit answers, set it again with: " + o.finishCommand;
    }
  }
  if (o.exit == Exit::AfterFlash) pointToRecord(o, s, d.record());
  // The one value written back that is not the unit's own: it is read
  // from this computer.
  if (o.exit == Exit::Verified)
    events.note("The calibration date written back is this computer's date, " +
                update::CalibrationDate(d.program().clock.today()) +
                ": the day of the update, not the unit's last calibration.");
  return report(events, std::move(o));
}

}  // namespace gw::console
