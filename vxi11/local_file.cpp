#include "vxi11/local_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vxi11/vxi11.h"

namespace vxi11::files {
namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

std::size_t hugePages(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* allocateFileBuffer(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  void* buffer = std::aligned_alloc(kHugePage, hugePages(bytes));
  if (buffer == nullptr) throw std::bad_alloc();
  // A hint: a kernel without huge pages leaves the buffer as it was.
  madvise(buffer, hugePages(bytes), MADV_HUGEPAGE);
  return buffer;
}

void freeFileBuffer(void* buffer, std::size_t bytes) noexcept {
  if (bytes < kHugePage)
    ::operator delete(buffer);
  else
    std::free(buffer);
}

bool bareName(const char* name) {
  if (name == nullptr) return false;
  const std::size_t length = strnlen(name, kMaxNameLength + 1);
  if (length == 0 || length > kMaxNameLength) return false;
  if (std::memchr(name, '/', length) != nullptr) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

int readWhole(const std::string& name, std::size_t maxSize, FileBytes& out) {
  out.clear();
  struct stat named {};
  if (lstat(name.c_str(), &named) != 0)
    return errno == ENOENT || errno == ENOTDIR ? VXI11_E_FILE_MISSING
                                               : VXI11_E_FILE_UNREADABLE;
  if (!S_ISREG(named.st_mode)) return VXI11_E_FILE_TYPE;
  // Not following a link, not waiting on a pipe: the name may have been
  // swapped since lstat().
  const int fd = open(
      name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return VXI11_E_FILE_MISSING;
    return errno == ELOOP ? VXI11_E_FILE_TYPE : VXI11_E_FILE_UNREADABLE;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_ino != named.st_ino || st.st_dev != named.st_dev) {
    close(fd);
    return VXI11_E_FILE_TYPE;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxSize) {
    close(fd);
    return VXI11_E_FILE_TOO_LARGE;
  }
  // A buffer of the file's own size and one byte to see it grow: a buffer
  // of the largest size allowed cost a page fault per 4 KiB on every call,
  // and zeroing it as much again.
  // A file that grows meanwhile is read on, up to one byte past the bound.
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > maxSize) break;
      out.resize(std::min(out.size() * 2, maxSize + 1));
    }
    const ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      out.clear();
      return VXI11_E_FILE_UNREADABLE;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (got > maxSize) {
    out.clear();
    return VXI11_E_FILE_TOO_LARGE;
  }
  out.resize(got);
  return VXI11_OK;
}

}  // namespace vxi11::files
