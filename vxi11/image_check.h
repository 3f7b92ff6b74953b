// Reading an image file and checking it before anything reaches the unit.
#pragma once

#include <cstdint>
#include <vector>

#include "vxi11/local_file.h"
#include "vxi11/proto/image_format.h"

namespace vxi11::image {

// The file's format is the protocol's, shared with the unit.
using proto::image::Header;

struct Checked {
  files::FileBytes file;  // header and payload as read
  Header header;
};

// VXI11_OK, or the first of: _FILE_NAME, _FILE_MISSING, _FILE_TYPE,
// _FILE_UNREADABLE, _FILE_TOO_LARGE, _IMAGE_HEADER (none, as in an empty
// file, or not well formed), _IMAGE_AREA, _IMAGE_MODEL, _IMAGE_LENGTH (a
// payload shorter or longer than the header says), _IMAGE_CRC.
int load(const char* fileName, std::int32_t area, Checked& out);

// The same checks on bytes already in memory.
int check(const std::uint8_t* file, std::size_t size, std::int32_t area,
          Header& header);
inline int check(const std::vector<std::uint8_t>& file, std::int32_t area,
                 Header& header) {
  return check(file.data(), file.size(), area, header);
}

}  // namespace vxi11::image
