// The record's files in their folder: where they are, reading them all,
// and appending whole lines under a lock, so that two programs that write
// at once never interleave or split a line.
#pragma once

#include <string>
#include <vector>

#include "record/record_reader.h"

namespace gw::record {

// $XDG_STATE_HOME/gateway-update, else ~/.local/state/gateway-update;
// empty when there is no home folder to put it in.
std::string defaultFolder();

// The record's files in `folder`, in the order they are tried: the first
// one, then those started beside a file that is not a record.
std::string recordFile(const std::string& folder, int number);
inline constexpr int kMaxRecordFiles = 100;

struct RecordFileRead {
  std::string path;
  // False when the file is there but could not be read; `why` says why.
  bool read = false;
  std::string why;
  RecordContents contents;
};

// Every record file of `folder` that is there, in the order they were
// started.
std::vector<RecordFileRead> readFiles(const std::string& folder);

// Appends `lines` (whole lines, each ending in a line feed) to the first
// file of `folder` that is a record, made when there is none; the file and
// the folder are synced before it returns.  `path` names the file written
// to; on failure `why` says why.
bool appendLines(const std::string& folder, const std::string& lines,
                 std::string& path, std::string& why);

}  // namespace gw::record
