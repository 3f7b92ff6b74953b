#include "vxi11/image_check.h"

#include "vxi11/local_file.h"
#include "vxi11/vxi11.h"

namespace vxi11::image {

using proto::image::crc32;
using proto::image::kHeaderSize;
using proto::image::kMaxPayload;
using proto::image::kModel;
using proto::image::parseHeader;

int check(const std::uint8_t* file, std::size_t size, std::int32_t area,
          Header& header) {
  const auto parsed = parseHeader(file, size);
  if (!parsed) return VXI11_E_IMAGE_HEADER;
  if (parsed->area != area) return VXI11_E_IMAGE_AREA;
  if (parsed->model != kModel) return VXI11_E_IMAGE_MODEL;
  const std::size_t payload = size - kHeaderSize;
  if (payload != parsed->length) return VXI11_E_IMAGE_LENGTH;
  if (crc32(file + kHeaderSize, payload) != parsed->crc32)
    return VXI11_E_IMAGE_CRC;
  header = *parsed;
  return VXI11_OK;
}

int load(const char* fileName, std::int32_t area, Checked& out) {
  out = Checked{};
  if (!files::bareName(fileName)) return VXI11_E_FILE_NAME;
  // One byte more than the largest image still reads, so a file with
  // bytes past its payload is reported as a length mismatch.
  int status =
      files::readWhole(fileName, kHeaderSize + kMaxPayload + 1, out.file);
  if (status != VXI11_OK) return status;
  status = check(out.file.data(), out.file.size(), area, out.header);
  if (status != VXI11_OK) out = Checked{};
  return status;
}

}  // namespace vxi11::image
