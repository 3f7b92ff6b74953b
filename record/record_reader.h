// Reads an update record back: the updates it holds, in the order they
// began, with what each captured and how far it went.  A line that no
// writer writes spoils that line alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/update_record.h"

namespace gw::record {

struct StageAt {
  core::UpdateStage stage;
  std::string time;
  bool operator==(const StageAt&) const = default;
};

struct FailureAt {
  std::string text;
  std::string time;
  bool operator==(const FailureAt&) const = default;
};

struct RecordedUpdate {
  std::string id;
  std::string began;  // the time; empty when the record lacks the line
  core::CapturedUnit unit;
  // Every captured value stands on a whole line, once: the update can be
  // written back to a unit from this record.
  bool captured = false;
  // A captured value given twice, differently.
  bool conflicting = false;
  // The last change of the calibration lock that the program recorded.
  std::optional<core::LockChange> lockChange;
  std::vector<StageAt> stages;
  std::vector<FailureAt> failures;
  // Closed by the operator, with the reason given.
  std::optional<std::string> closed;
  // The update reached "verified".
  bool finished = false;
  // Lines that name this update but could not be read whole (a crash cut
  // them, or they were damaged), counted from 1 in their file.
  std::vector<std::size_t> damagedLines;
};

struct RecordContents {
  // The file begins with the record's header.
  bool ours = false;
  // Lines that no writer of the record writes, or that a crash cut short,
  // counted from 1, whoever's they were.
  std::vector<std::size_t> damagedLines;
  // Of those, the lines that name no update that can be told (NUL bytes,
  // an empty line, text that is no record line).
  std::vector<std::size_t> unattributedLines;
  // The file does not end with a line feed: the next line goes on a line
  // of its own.
  bool endsCut = false;
  std::vector<RecordedUpdate> updates;
};

RecordContents parseRecord(std::string_view text);

// False when the file can't be read (errno says why); `contents` then says
// nothing.
bool readRecord(const std::string& path, RecordContents& contents);

}  // namespace gw::record
