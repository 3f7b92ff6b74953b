// Files that the library sends to the unit: named without a folder, read
// whole from the working directory, with a bound on their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vxi11::files {

// Where a file's bytes are read to (FileBytes below).
void* allocateFileBuffer(std::size_t bytes);
void freeFileBuffer(void* buffer, std::size_t bytes) noexcept;

// The buffer of a file's bytes.  New bytes are left as they are, as read()
// fills them at once (zeroing a 4 MiB image first cost as much again), and
// a buffer of 2 MiB or more asks for transparent huge pages: read into
// 4 KiB pages, an image took a page fault for each, and its check as long
// again in TLB misses (bench/).
template <typename T>
struct FileBufferAllocator {
  using value_type = T;
  FileBufferAllocator() = default;
  template <typename U>
  FileBufferAllocator(const FileBufferAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(allocateFileBuffer(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    freeFileBuffer(p, n * sizeof(T));
  }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const FileBufferAllocator<U>&) const noexcept {
    return true;
  }
};

// A file's bytes as read.
using FileBytes = std::vector<std::uint8_t, FileBufferAllocator<std::uint8_t>>;

constexpr std::size_t kMaxNameLength = 255;

// True for a bare file name: not empty, no '/', not "." or "..", at most
// kMaxNameLength characters.  Reads no byte past that bound.
bool bareName(const char* name);

// Reads the file into `out`: VXI11_E_FILE_MISSING, _FILE_TYPE (a symbolic
// link, a folder, a device or a pipe: nothing that is not a plain file is
// opened, so none can block or be read by mistake), _FILE_UNREADABLE or
// _FILE_TOO_LARGE (more than maxSize bytes) on failure.
int readWhole(const std::string& name, std::size_t maxSize, FileBytes& out);

}  // namespace vxi11::files
