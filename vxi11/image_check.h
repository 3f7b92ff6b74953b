// Reading an image file and checking it before anything reaches the unit.
#pragma once

#include <cstdint>
#include <vector>

#include "vxi11/proto/image_format.h"

namespace vxi11::image {

struct Checked {
  std::vector<std::uint8_t> file;  // header and payload as read
  Header header;
};

// VXI11_OK, or the first of: _FILE_NAME, _FILE_MISSING, _FILE_UNREADABLE,
// _FILE_TOO_LARGE, _IMAGE_HEADER, _IMAGE_AREA, _IMAGE_MODEL, _IMAGE_CRC (a
// payload whose length or CRC-32 differs from the header's).
int load(const char* fileName, std::int32_t area, Checked& out);

// The same checks on bytes already in memory.
int check(const std::vector<std::uint8_t>& file, std::int32_t area,
          Header& header);

}  // namespace vxi11::image
