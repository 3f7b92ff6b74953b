// The update record as files in the user's XDG state folder, appended to
// and never rewritten: the one way in to the record for the window and
// the console alike.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "core/update_record.h"
#include "record/history.h"
#include "record/record_format.h"

namespace gw::record {

class FileRecord : public core::UpdateRecord {
 public:
  using Now = std::function<std::time_t()>;

  explicit FileRecord(std::string folder, Now now = systemNow);

  bool began(const std::string& address, const std::string& identity,
             const std::string& serial, std::string& id) override;
  bool lock(const std::string& id, std::int16_t lock) override;
  bool lockChange(const std::string& id, core::LockChange change) override;
  bool userIdentity(const std::string& id,
                    const std::optional<std::string>& text) override;
  bool mac(const std::string& id, const std::string& mac) override;
  bool stage(const std::string& id, core::UpdateStage stage) override;
  bool failure(const std::string& id, const std::string& text) override;
  // Read afresh from the folder's record files at each call.
  core::RecordedUpdates unfinished() override;
  std::optional<std::string> lockLeftClearedBy(
      const std::string& serial, const std::string& mac,
      const std::string& thisRun) override;
  std::string lastError() const override { return lastError_; }
  std::string where() const override { return folder_; }

  // Every update of every record file of the folder, read afresh.
  History history() const;
  // Closes an update that will not be finished, with the operator's
  // reason: it is no longer offered or restored.
  bool close(const std::string& id, const std::string& reason);

  const std::string& folder() const { return folder_; }
  // The file that the last write went to.
  const std::string& path() const { return path_; }

  static std::time_t systemNow();

 private:
  bool append(const std::string& id, Key key,
              const std::optional<std::string>& value);
  bool appendLines(const std::string& lines);
  std::string newId(std::time_t t);

  std::string folder_;
  Now now_;
  std::string path_;
  std::string lastError_;
  std::string lastIdBase_;
  int sameBase_ = 0;
};

}  // namespace gw::record
