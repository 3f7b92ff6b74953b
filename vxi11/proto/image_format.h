// The flash image file format shared by gateway-mkimage, the library and the
// unit: a 32-byte header (big-endian) followed by the payload.
//
//   0  magic "GWIM"
//   4  u16 format version (1)
//   6  i16 flash area (-1, 100 or 101)
//   8  u16 model number (5246)
//  10  revision, 6 bytes, NUL-padded ("00.03")
//  16  firmware date yymmdd, 6 digits ("100825")
//  22  u16 reserved, 0
//  24  u32 payload length
//  28  u32 CRC-32 (IEEE 802.3) of the payload
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vxi11/proto/rpc/gwconfig.h"

namespace vxi11::proto::image {

constexpr std::size_t kHeaderSize = 32;
constexpr std::uint16_t kFormatVersion = 1;
constexpr std::uint16_t kModel = 5246;
constexpr std::uint32_t kMaxPayload = GW_MAX_IMAGE;

struct Header {
  std::int16_t area = 0;
  std::uint16_t model = kModel;
  std::string revision;  // at most 6 characters
  std::string date;      // exactly 6 digits, yymmdd
  std::uint32_t length = 0;
  std::uint32_t crc32 = 0;
};

std::uint32_t crc32(const std::uint8_t* data, std::size_t size,
                    std::uint32_t crc = 0);

// Header and payload as a file's bytes; length and crc32 are computed.
std::vector<std::uint8_t> encode(Header header,
                                 const std::vector<std::uint8_t>& payload);

// The header of a file's first bytes, or nothing when the magic, version,
// area, revision or date are not well formed.  Model, length and CRC are
// returned for the caller to check against what it expects.
std::optional<Header> parseHeader(const std::uint8_t* data, std::size_t size);

bool validArea(std::int16_t area);

}  // namespace vxi11::proto::image
