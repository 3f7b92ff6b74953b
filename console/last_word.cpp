/*
 * Works out from the program state what to leave behind if the run is cut off now; it builds text
 * and writes nothing itself. The gravest state is asked first: an unfinished flash, then a cleared
 * lock, then an untouched unit.
 */
#include "console/last_word.h"

#include "core/own_unit.h"
#include "core/recording.h"
#include "record/record_format.h"

namespace gw::console {

LastWord lastWordOf(const core::ProgramState& s, bool flashUnderWay,
                    std::time_t now) {
  LastWord w;
  const bool recorded = core::recordHoldsUnit(s);
  const std::string restore =
      "gateway-update-cli restore --record " + s.RecordId;
  if (!s.RecordId.empty())
    w.recordLine = record::formatLine({s.RecordId, record::recordTime(now),
                                       record::Key::Failure,
                                       "Stopped at once by a second Ctrl-C"}) +
                   '\n';
  // A flash outranks a cleared lock: when both hold, the operator reads about the unfinished
  // update alone.
  if (s.FlashReached || flashUnderWay) {
    w.said =
        recorded
            ? "the update is unfinished: once the unit answers, run " + restore
            : "the update is unfinished and the record does not "
              "hold it: the unit's identity was " +
                  core::describeUnit(core::capturedUnit(s));
  } else if (s.LockCleared) {
    // Having an update in the record is not enough: the restore command is named only when the
    // record also holds the lock.
    w.said = !s.RecordId.empty() && s.RecordHolds.lock
                 ? "the unit's calibration lock is left cleared: run " +
                       restore + " to set it again"
                 : "the unit's calibration lock is left cleared: start the "
                   "program again, link to the unit and Exit to set it again";
  } else {
    w.said = "nothing was changed on the unit.";
  }
  return w;
}

}  // namespace gw::console
