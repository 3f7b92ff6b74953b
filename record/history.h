// The update record as a history of updates: every record file of the
// folder read (the first, and those started beside a damaged one), each
// update's lines gathered under its id, wherever they were written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/record_reader.h"

namespace gw::record {

struct RecordFileRead {
  std::string path;
  // False when the file is there but could not be read; `why` says why.
  bool read = false;
  std::string why;
  RecordContents contents;
};

struct HistoryEntry {
  // Counted from 1 in the order the updates began; restore --record N.
  int number = 0;
  RecordedUpdate update;
  // The file that holds what the update captured, and whether that file
  // holds a line no writer of the record writes.
  std::string file;
  bool fileDamaged = false;
  std::size_t damagedLine = 0;
};

struct History {
  std::vector<RecordFileRead> files;
  std::vector<HistoryEntry> entries;
};

// Files in the order they were started.
History mergeFiles(std::vector<RecordFileRead> files);
// The record files of `folder`; a file that is not there is skipped.
History readHistory(const std::string& folder);

bool flashStarted(const RecordedUpdate& u);
// "programmed" or any stage after it was reached.
bool programmed(const RecordedUpdate& u);
// The last stage reached, empty when none was.
std::string lastStage(const RecordedUpdate& u);
// "verified", "not started" (the flash never started), "failed" (a failure
// was recorded) or "interrupted" (the program ended without a word).
std::string_view outcomeOf(const RecordedUpdate& u);

// Why the update can't be written back to a unit from the record: verified
// already, never started programming, its file damaged, a value missing,
// another model, or values no unit gives.  Nothing when it can.
enum class NotRestorable {
  Verified,
  NeverStarted,
  FileDamaged,
  NotCaptured,
  OtherModel,
  Implausible
};
std::optional<NotRestorable> whyNotRestorable(const HistoryEntry& e);

// The newest update of the unit with this identity and MAC recorded it
// locked, and was not verified.
bool lockLeftCleared(const History& h, const std::string& identity,
                     const std::string& mac);

// The updates whose identity may still be wanted back: restorable, in the
// order they began.
std::vector<core::UnfinishedUpdate> unfinishedUpdates(const History& h);
// By its number or its id; null when there is no such update.
const HistoryEntry* findUpdate(const History& h, const std::string& which);

}  // namespace gw::record
