/*
 * Builds and reads the fixed big-endian header in front of a flash payload. encode() fills it from
 * a Header and computes length and CRC from the payload itself; parseHeader() reads the same
 * offsets back and refuses what is malformed. Neither compares a stored CRC with a payload: that
 * takes a separate crc32() call by whoever holds the bytes.
 */
#include "vxi11/proto/image_format.h"

#include <libdeflate.h>

#include <cstring>

namespace vxi11::proto::image {
namespace {

constexpr char kMagic[4] = {'G', 'W', 'I', 'M'};

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, static_cast<std::uint16_t>(v >> 16));
  put16(p + 2, static_cast<std::uint16_t>(v));
}
std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
std::uint32_t get32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(get16(p)) << 16) | get16(p + 2);
}

bool allDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// A long payload can be summed in pieces by passing the last result as `crc`; an empty piece gives
// it back unchanged.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size,
                    std::uint32_t crc) {
  // libdeflate's, with carry-less multiplication where the CPU has it:
  // 12.8 GB/s here against zlib's 4.4, and a flash checks every byte on
  // both ends.
  if (size == 0) return crc;
  return libdeflate_crc32(crc, data, size);
}

bool validArea(std::int16_t area) {
  return area == -1 || area == 100 || area == 101;
}

std::vector<std::uint8_t> encode(Header header,
                                 const std::vector<std::uint8_t>& payload) {
  // The zero fill is also the NUL padding of a short revision and the value of the reserved bytes
  // 22 and 23, which nothing below writes.
  std::vector<std::uint8_t> out(kHeaderSize, 0);
  std::memcpy(out.data(), kMagic, 4);
  put16(&out[4], kFormatVersion);
  // Area -1 is stored as 0xFFFF, and the cast back to int16_t in parseHeader() makes it -1 again.
  put16(&out[6], static_cast<std::uint16_t>(header.area));
  put16(&out[8], header.model);
  std::memcpy(&out[10], header.revision.data(),
              std::min<std::size_t>(header.revision.size(), 6));
  std::memcpy(&out[16], header.date.data(),
              std::min<std::size_t>(header.date.size(), 6));
  put32(&out[24], static_cast<std::uint32_t>(payload.size()));
  put32(&out[28], crc32(payload.data(), payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::optional<Header> parseHeader(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < kHeaderSize) return std::nullopt;
  if (std::memcmp(data, kMagic, 4) != 0) return std::nullopt;
  if (get16(data + 4) != kFormatVersion) return std::nullopt;
  Header h;
  h.area = static_cast<std::int16_t>(get16(data + 6));
  h.model = get16(data + 8);
  const char* rev = reinterpret_cast<const char*>(data + 10);
  // A revision of six characters fills its field and has no NUL, so the search for one must stop
  // at 6.
  h.revision.assign(rev, strnlen(rev, 6));
  // All six bytes are taken, NULs included, so a date that was padded fails allDigits() below.
  h.date.assign(reinterpret_cast<const char*>(data + 16), 6);
  h.length = get32(data + 24);
  h.crc32 = get32(data + 28);
  if (!validArea(h.area) || h.revision.empty() || !allDigits(h.date) ||
      h.length > kMaxPayload)
    return std::nullopt;
  return h;
}

}  // namespace vxi11::proto::image
