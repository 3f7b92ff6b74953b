// Files that the library sends to the unit: named without a folder, read
// whole from the working directory, with a bound on their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxi11::files {

constexpr std::size_t kMaxNameLength = 255;

// True for a bare file name: not empty, no '/', not "." or "..", at most
// kMaxNameLength characters.  Reads no byte past that bound.
bool bareName(const char* name);

// Reads the file into `out`: VXI11_E_FILE_MISSING, _FILE_TYPE (a symbolic
// link, a folder, a device or a pipe: nothing that is not a plain file is
// opened, so none can block or be read by mistake), _FILE_UNREADABLE or
// _FILE_TOO_LARGE (more than maxSize bytes) on failure.
int readWhole(const std::string& name, std::size_t maxSize,
              std::vector<std::uint8_t>& out);

}  // namespace vxi11::files
