// The update record as a file in the user's XDG state folder, appended to
// and never rewritten.  A file that is damaged or not a record is left as
// it is, and the record goes on in a new file beside it.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/update_record.h"

namespace gw::record {

// $XDG_STATE_HOME/gateway-update, else ~/.local/state/gateway-update;
// empty when there is no home folder to put it in.
std::string defaultFolder();

// The record's files in `folder`, in the order they are tried: the first
// one, then those started beside a damaged one.
std::string recordFile(const std::string& folder, int number);
inline constexpr int kMaxRecordFiles = 100;

class FileRecord : public core::UpdateRecord {
 public:
  using Now = std::function<std::time_t()>;

  explicit FileRecord(std::string folder, Now now = systemNow);

  bool began(const core::CapturedUnit& unit, std::string& id) override;
  bool stage(const std::string& id, core::UpdateStage stage) override;
  bool failure(const std::string& id, const std::string& text) override;
  // Read afresh from the folder's record files at each call.
  std::vector<core::UnfinishedUpdate> unfinished() override;
  bool lockLeftCleared(const std::string& identity,
                       const std::string& mac) override;
  std::string lastError() const override { return lastError_; }

  // The file that the last write went to.
  const std::string& path() const { return path_; }

  static std::time_t systemNow();

 private:
  // Appends whole lines to the record, the file and its folder synced.
  bool append(const std::string& lines);
  bool fail(const std::string& why);
  bool failErrno();
  // The file to append to: the first one that is a record and undamaged,
  // made when it does not exist yet.  Tells whether it ends cut short.
  bool chooseFile(bool& endsCut);
  std::string newId(std::time_t t);

  std::string folder_;
  Now now_;
  std::string path_;
  std::string lastError_;
  std::string lastIdBase_;
  int sameBase_ = 0;
};

}  // namespace gw::record
