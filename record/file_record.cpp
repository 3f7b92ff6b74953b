/*
 * Turns each event of an update into text lines under the update's id and appends them to the
 * record files in the folder. Nothing about an update is kept in memory: questions about past
 * updates are answered by reading and merging the files again. An update starts with began(),
 * whose id the later calls pass back. A failed write returns false and leaves its reason in
 * lastError_.
 */
#include "record/file_record.h"

#include <unistd.h>

#include <utility>

#include "record/record_files.h"
#include "record/record_format.h"

namespace gw::record {

FileRecord::FileRecord(std::string folder, Now now)
    : folder_(std::move(folder)), now_(std::move(now)) {}

std::time_t FileRecord::systemNow() { return std::time(nullptr); }

bool FileRecord::appendLines(const std::string& lines) {
  // Without the qualifier the name would find this member, not the free function that writes the
  // file.
  return record::appendLines(folder_, lines, path_, lastError_);
}

bool FileRecord::append(const std::string& id, Key key,
                        const std::optional<std::string>& value) {
  return appendLines(formatLine({id, recordTime(now_()), key, value}) + '\n');
}

std::string FileRecord::newId(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base =
      std::string(stamp) + "-" + std::to_string(::getpid());
  // The process id tells apart programs that start an update in the same second; the counter does
  // so within one program. With process 77, a first id 20250102-030405-77 is followed in that
  // second by 20250102-030405-77-2.
  if (base != lastIdBase_) {
    lastIdBase_ = base;
    sameBase_ = 1;
    return base;
  }
  return base + "-" + std::to_string(++sameBase_);
}

bool FileRecord::began(const std::string& address, const std::string& identity,
                       const std::string& serial, std::string& id) {
  const std::time_t t = now_();
  const std::string newOne = newId(t);
  const std::string time = recordTime(t);
  auto line = [&](Key key, const std::string& value) {
    return formatLine({newOne, time, key, value}) + '\n';
  };
  // The three lines share one time and go out in one append, so another program's lines can't fall
  // between them. The caller's id is set only once they are written.
  if (!appendLines(line(Key::Began, address) + line(Key::Identity, identity) +
                   line(Key::Serial, serial)))
    return false;
  id = newOne;
  return true;
}

bool FileRecord::lock(const std::string& id, std::int16_t lock) {
  return append(id, Key::Lock, lockText(lock));
}

bool FileRecord::lockChange(const std::string& id, core::LockChange change) {
  return append(id, Key::LockChange, std::string(lockChangeName(change)));
}

bool FileRecord::userIdentity(const std::string& id,
                              const std::optional<std::string>& text) {
  return append(id, Key::UserIdentity, text);
}

bool FileRecord::mac(const std::string& id, const std::string& mac) {
  return append(id, Key::Mac, mac);
}

bool FileRecord::stage(const std::string& id, core::UpdateStage stage) {
  return append(id, Key::Stage, std::string(core::stageName(stage)));
}

bool FileRecord::failure(const std::string& id, const std::string& text) {
  return append(id, Key::Failure, text);
}

bool FileRecord::close(const std::string& id, const std::string& reason) {
  return append(id, Key::Closed, reason);
}

History FileRecord::history() const { return mergeFiles(readFiles(folder_)); }

core::RecordedUpdates FileRecord::unfinished() {
  return unfinishedUpdates(history());
}

std::optional<std::string> FileRecord::lockLeftClearedBy(
    const std::string& serial, const std::string& mac,
    const std::string& thisRun) {
  return record::lockLeftClearedBy(history(), serial, mac, thisRun);
}

}  // namespace gw::record
