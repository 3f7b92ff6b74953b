// How a run of the console ends: an exit status that a script can rely on,
// and what the operator is told.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/program.h"
#include "core/update_record.h"
#include "unit/link_outcome.h"
#include "update/program_flash.h"

namespace gw::console {

// The same status for every way of reaching it.
enum class Exit : int {
  // The unit runs the release with its identity written back and verified.
  Verified = 0,
  // history: a record file could not be read.
  OtherFailure = 1,
  Usage = 2,
  // The firmware is current already, or the unit is not one this program
  // updates; nothing was programmed.
  NothingToDo = 3,
  // Failed before anything that changes the unit reached it: the unit is
  // as it was.
  Untouched = 4,
  // Failed after the flash reached the unit: its identity is in the update
  // record, and restore finishes the job.
  AfterFlash = 5,
  // Ended with the unit's calibration lock cleared by this program and
  // not set again: restore sets it again.
  LockLeftCleared = 6,
};

// "verified", "nothing-to-do", ...: the outcome's name in JSON.
std::string_view exitName(Exit e);

struct Outcome {
  Exit exit = Exit::Untouched;
  std::string message;
  // For AfterFlash: where the update's identity is kept and the command
  // that finishes it.
  std::string recordFile;
  std::string updateId;
  std::string finishCommand;
};

Outcome makeOutcome(Exit exit, std::string message);

// What each step of an update left, from how its handler ended.  Nothing:
// go on with the next step.
//
// The first link; `offered` lists the record's updates that were offered
// for an erased unit, and `couldPick` says whether a person or --record
// could pick one.
std::optional<Outcome> judgeFirstLink(
    const core::Program& p, unit::LinkOutcome o,
    const std::vector<core::ChoiceItem>& offered, bool couldPick);
std::optional<Outcome> judgeProgramming(const core::Program& p,
                                        update::FlashOutcome o);
// The relink that restores the identity; `offered` and `couldPick` as for
// the first link, where it asked which update an erased unit is.
std::optional<Outcome> judgeRestoreLink(
    unit::LinkOutcome o, const std::vector<core::ChoiceItem>& offered = {},
    bool couldPick = true);
// The relink that verifies: the last step.
Outcome judgeVerifyLink(unit::LinkOutcome o);

// The updates for `--record ID`, one line each.
std::string listUpdates(const std::vector<core::ChoiceItem>& updates);
// An erased unit that the operator did not name: with nothing that could
// ask (no terminal, no --record), the updates it may be are listed and
// nothing is written until the operator names one by the unit's label.
Outcome erasedNotNamed(const std::vector<core::ChoiceItem>& updates,
                       bool couldPick);

}  // namespace gw::console
