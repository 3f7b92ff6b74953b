// The update record as a history of updates: every record file of the
// folder read, each update's lines gathered under its id, wherever they
// were written, and what that says of each update.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/record_files.h"
#include "record/record_reader.h"

namespace gw::record {

struct HistoryEntry {
  // Counted from 1 in the order the updates began.
  int number = 0;
  RecordedUpdate update;
  // The file that holds what the update captured.
  std::string file;
  // A later update of the same serial number and MAC was verified.
  bool superseded = false;
};

struct History {
  std::vector<RecordFileRead> files;
  std::vector<HistoryEntry> entries;
};

// Files in the order they were started.
History mergeFiles(std::vector<RecordFileRead> files);

// A flash step may have reached the unit: "flash started" not taken back by
// "nothing sent", or any later stage.
bool flashStarted(const RecordedUpdate& u);
// "programmed" or any stage after it was reached.
bool programmed(const RecordedUpdate& u);
// The last stage reached, empty when none was.
std::string lastStage(const RecordedUpdate& u);
// "verified", "superseded", "closed", "lock left cleared" (the flash never
// started, but the program that cleared the lock did not set it again),
// "not started", "failed" (a failure was recorded) or "interrupted" (the
// program ended without a word).
std::string_view outcomeOf(const HistoryEntry& e);

// Why the update can't be written back to a unit from the record.
// Nothing when it can.
enum class NotRestorable {
  Verified,
  Superseded,
  Closed,
  NeverStarted,
  // A captured value is missing, cut short, damaged or given twice.
  NotCaptured,
  // It captured an erased unit: its values are no identity.
  NoIdentity,
  OtherModel,
  Implausible
};
std::optional<NotRestorable> whyNotRestorable(const HistoryEntry& e);

// The id of the newest update of the unit with this serial number and MAC
// (an update that has no MAC yet counts by its serial number) when it
// cleared its calibration lock and nothing set it again.
// `thisRun`: an update to pass over.
std::optional<std::string> lockLeftClearedBy(const History& h,
                                             const std::string& serial,
                                             const std::string& mac,
                                             const std::string& thisRun = {});

// The updates whose identity may still be wanted back, in the order they
// began, and what of the record could not be read.
core::RecordedUpdates unfinishedUpdates(const History& h);
// What of the record could not be read, in one sentence; empty when all
// of it could.  An update that names a damaged line and is not finished
// counts, as do lines that name none and files that can't be read.
std::string troubleOf(const History& h);
// By its id or its number; null when there is no such update.
const HistoryEntry* findUpdate(const History& h, const std::string& which);

}  // namespace gw::record
