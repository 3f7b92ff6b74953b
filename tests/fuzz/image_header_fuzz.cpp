// An image file's header and the whole check of vxi11_flash_file, on any bytes:
// an image passes only with a payload exactly as long as its header says.
#include <cstdint>
#include <vector>

#include "vxi11/image_check.h"
#include "vxi11/vxi11.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const auto header = vxi11::proto::image::parseHeader(data, size);
  const std::vector<std::uint8_t> file(data, data + size);
  vxi11::proto::image::Header checked;
  const int status =
      vxi11::image::check(file, header ? header->area : 100, checked);
  if (status == VXI11_OK &&
      checked.length != size - vxi11::proto::image::kHeaderSize)
    __builtin_trap();
  return 0;
}
