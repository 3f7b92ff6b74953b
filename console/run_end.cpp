#include "console/run_end.h"

#include "core/own_unit.h"
#include "core/recording.h"
#include "record/history.h"

namespace gw::console {

namespace {

void pointToRecord(Outcome& o, const core::ProgramState& s,
                   const std::string& folder) {
  if (s.RecordId.empty()) {
    o.message +=
        "\nThe update record holds nothing of this update.  The unit's "
        "identity was: " +
        core::describeUnit(core::capturedUnit(s)) + ".";
    return;
  }
  const record::History h = record::readHistory(folder);
  const record::HistoryEntry* e = record::findUpdate(h, s.RecordId);
  o.updateId = s.RecordId;
  o.finishCommand = "gateway-update-cli restore";
  if (e == nullptr) {
    o.finishCommand += " --record " + s.RecordId;
    o.message += "\nThe unit's identity is kept in the update record (update " +
                 s.RecordId + ").";
  } else {
    o.recordFile = e->file;
    // Named, so that no other unfinished update can be taken for it.
    o.finishCommand += " --record " + std::to_string(e->number);
    o.message += "\nThe unit's identity is kept in the update record " +
                 e->file + " (update " + std::to_string(e->number) + ").";
  }
  o.message +=
      "\nOnce the unit answers, finish the update with: " + o.finishCommand;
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
  d.end();
  if (o.exit == Exit::AfterFlash)
    pointToRecord(o, d.program().state, d.settings().recordFolder);
  return report(events, std::move(o));
}

}  // namespace gw::console
