#include "record/file_record.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "record/history.h"
#include "record/record_format.h"
#include "record/record_reader.h"

namespace gw::record {

namespace {

constexpr const char* kFolderName = "gateway-update";

// Makes a folder's entries last: a file made or renamed in it stays after
// a crash.
bool syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p, each folder it makes synced into its parent.
bool makeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) == 0) {
      if (!syncFolder(parentOf(part))) return false;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A new record file holding its header alone; it appears whole or not at
// all.  True also when another program made it meanwhile.
bool createRecordFile(const std::string& path) {
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written =
      writeAll(fd, std::string(kHeader) + '\n') && ::fsync(fd) == 0;
  int error = errno;
  ::close(fd);
  // link() never replaces a file that is there already.
  const bool linked =
      written &&
      (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST);
  if (written) error = errno;
  ::unlink(temporary.c_str());
  if (!linked) {
    errno = error;
    return false;
  }
  return syncFolder(parentOf(path));
}

}  // namespace

std::string defaultFolder() {
  // Only an absolute XDG_STATE_HOME counts.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/')
    return std::string(state) + "/" + kFolderName;
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid());
             pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  if (home.empty()) return {};
  return home + "/.local/state/" + kFolderName;
}

std::string recordFile(const std::string& folder, int number) {
  if (number <= 1) return folder + "/update-record.txt";
  return folder + "/update-record-" + std::to_string(number) + ".txt";
}

FileRecord::FileRecord(std::string folder, Now now)
    : folder_(std::move(folder)), now_(std::move(now)) {}

std::time_t FileRecord::systemNow() { return std::time(nullptr); }

bool FileRecord::fail(const std::string& why) {
  lastError_ = why;
  return false;
}

bool FileRecord::failErrno() { return fail(std::strerror(errno)); }

bool FileRecord::chooseFile(bool& endsCut) {
  if (folder_.empty()) return fail("no home folder to keep it in");
  if (!makeFolders(folder_)) return failErrno();
  for (int number = 1; number <= kMaxRecordFiles; ++number) {
    const std::string path = recordFile(folder_, number);
    RecordContents contents;
    bool read = readRecord(path, contents);
    if (!read && errno == ENOENT) {
      if (!createRecordFile(path)) return failErrno();
      read = readRecord(path, contents);
    }
    // A file that can't be read, is not a record or is damaged stays as
    // it is; the record goes on beside it.
    if (read && contents.ours && !contents.damaged) {
      path_ = path;
      endsCut = contents.endsCut;
      return true;
    }
  }
  return fail("no record file could be used in " + folder_);
}

bool FileRecord::append(const std::string& lines) {
  bool endsCut = false;
  if (!chooseFile(endsCut)) return false;
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return failErrno();
  // A line that a crash cut short ends here, so the new lines stand whole.
  const bool written =
      writeAll(fd, (endsCut ? "\n" : "") + lines) && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  if (!written || !syncFolder(folder_)) return failErrno();
  return true;
}

std::string FileRecord::newId(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base =
      std::string(stamp) + "-" + std::to_string(::getpid());
  if (base != lastIdBase_) {
    lastIdBase_ = base;
    sameBase_ = 1;
    return base;
  }
  return base + "-" + std::to_string(++sameBase_);
}

bool FileRecord::began(const core::CapturedUnit& unit, std::string& id) {
  const std::time_t t = now_();
  const std::string newOne = newId(t);
  const std::string time = recordTime(t);
  auto line = [&](Key key, std::optional<std::string> value) {
    return formatLine({newOne, time, key, std::move(value)}) + '\n';
  };
  const std::string lines =
      line(Key::Began, unit.address) + line(Key::Identity, unit.identity) +
      line(Key::Serial, unit.serial) + line(Key::Mac, unit.mac) +
      line(Key::UserIdentity, unit.userIdentity) +
      line(Key::Lock, lockText(unit.lock));
  if (!append(lines)) return false;
  id = newOne;
  return true;
}

bool FileRecord::stage(const std::string& id, core::UpdateStage stage) {
  return append(formatLine({id, recordTime(now_()), Key::Stage,
                            std::string(core::stageName(stage))}) +
                '\n');
}

bool FileRecord::failure(const std::string& id, const std::string& text) {
  return append(formatLine({id, recordTime(now_()), Key::Failure, text}) +
                '\n');
}

std::vector<core::UnfinishedUpdate> FileRecord::unfinished() {
  return unfinishedUpdates(readHistory(folder_));
}

bool FileRecord::lockLeftCleared(const std::string& identity,
                                 const std::string& mac) {
  return record::lockLeftCleared(readHistory(folder_), identity, mac);
}

}  // namespace gw::record
