#include "record/record_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "record/record_format.h"

namespace gw::record {

namespace {

constexpr const char* kFolderName = "gateway-update";
// Held while a program chooses the file and appends to it.
constexpr const char* kLockName = "/update-record.lock";

// Makes a folder's entries last: a file made in it stays after a crash.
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

// Closes `fd` keeping errno.
void closeKeepingErrno(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

// The folder's lock, held until the descriptor is closed.
int lockFolder(const std::string& folder) {
  const std::string path = folder + kLockName;
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      closeKeepingErrno(fd);
      return -1;
    }
  }
  return fd;
}

// A file that holds no more than the start of the header was made by a
// program that ended before it wrote the header whole: nothing is lost by
// writing it again.
bool headerUnfinished(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[80];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  const std::string header = std::string(kHeader) + '\n';
  return n >= 0 && static_cast<std::size_t>(n) < header.size() &&
         header.compare(0, static_cast<std::size_t>(n), text,
                        static_cast<std::size_t>(n)) == 0;
}

// Under the folder's lock: a new file with the header alone, made in
// place (no hard link, which some filesystems lack).
bool startFile(const std::string& path) {
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written =
      writeAll(fd, std::string(kHeader) + '\n') && ::fsync(fd) == 0;
  closeKeepingErrno(fd);
  return written && syncFolder(parentOf(path));
}

// Under the folder's lock: the file to append to, and whether its last
// line lacks its line feed.
bool chooseFile(const std::string& folder, std::string& path, bool& endsCut) {
  for (int number = 1; number <= kMaxRecordFiles; ++number) {
    const std::string candidate = recordFile(folder, number);
    RecordContents contents;
    bool read = readRecord(candidate, contents);
    if ((!read && errno == ENOENT) ||
        (read && !contents.ours && headerUnfinished(candidate))) {
      if (!startFile(candidate)) return false;
      read = readRecord(candidate, contents);
    }
    // A file that can't be read or is not a record stays as it is; the
    // record goes on beside it.  A damaged line spoils that line alone.
    if (read && contents.ours) {
      path = candidate;
      endsCut = contents.endsCut;
      return true;
    }
  }
  errno = ENOSPC;
  return false;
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

std::vector<RecordFileRead> readFiles(const std::string& folder) {
  std::vector<RecordFileRead> files;
  if (folder.empty()) return files;
  for (int n = 1; n <= kMaxRecordFiles; ++n) {
    RecordFileRead f;
    f.path = recordFile(folder, n);
    f.read = readRecord(f.path, f.contents);
    if (!f.read) {
      if (errno == ENOENT) continue;
      f.why = std::strerror(errno);
    }
    files.push_back(std::move(f));
  }
  return files;
}

bool appendLines(const std::string& folder, const std::string& lines,
                 std::string& path, std::string& why) {
  if (folder.empty()) {
    why = "no home folder to keep it in";
    return false;
  }
  const auto fail = [&why] {
    why = std::strerror(errno);
    return false;
  };
  if (!makeFolders(folder)) return fail();
  const int lock = lockFolder(folder);
  if (lock < 0) return fail();
  bool endsCut = false;
  if (!chooseFile(folder, path, endsCut)) {
    closeKeepingErrno(lock);
    return fail();
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    closeKeepingErrno(lock);
    return fail();
  }
  // A line that a crash cut short ends here, so the new lines stand whole.
  const bool written =
      writeAll(fd, (endsCut ? "\n" : "") + lines) && ::fsync(fd) == 0;
  closeKeepingErrno(fd);
  const bool synced = written && syncFolder(folder);
  closeKeepingErrno(lock);
  if (!synced) return fail();
  return true;
}

}  // namespace gw::record
