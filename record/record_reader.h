// Reads an update record back: the updates it holds, in the order they
// began, with what each captured and how far it went.
#pragma once

#include <cstddef>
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
  // Every captured value was read from a whole line: the update can be
  // written back to a unit from this record.
  bool captured = false;
  std::vector<StageAt> stages;
  std::vector<FailureAt> failures;
  // The update reached "verified".
  bool finished = false;
};

struct RecordContents {
  // The file begins with the record's header.
  bool ours = false;
  // A line that no writer of the record writes, or a value given twice:
  // the file is left as it is and a new one is started beside it.
  bool damaged = false;
  std::size_t firstDamagedLine = 0;  // counted from 1
  // Lines that a crash cut short (skipped); the last line of the file may
  // be one of them.
  std::size_t cutLines = 0;
  // The file does not end with a line feed: the next line goes on a line
  // of its own.
  bool endsCut = false;
  std::vector<RecordedUpdate> updates;
};

RecordContents parseRecord(std::string_view text);

// False when the file can't be read; `contents` then says nothing.
bool readRecord(const std::string& path, RecordContents& contents);

}  // namespace gw::record
