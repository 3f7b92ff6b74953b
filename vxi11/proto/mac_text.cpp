/*
 * Converts three bytes to and from hex pairs with colons between them, byte i starting at
 * character 3 * i.
 */
#include "vxi11/proto/mac_text.h"

namespace vxi11::proto::mac {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string format(const std::array<std::uint8_t, 3>& mac) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Starting from eight colons leaves the separators at 2 and 5 in place, as the loop writes only
  // 0, 1, 3, 4, 6 and 7.
  std::string out(kTextLength, ':');
  for (std::size_t i = 0; i < 3; ++i) {
    out[i * 3] = kDigits[mac[i] >> 4];
    out[i * 3 + 1] = kDigits[mac[i] & 0x0F];
  }
  return out;
}

bool parse(const char* buffer, std::size_t size,
           std::array<std::uint8_t, 3>& mac) {
  if (buffer == nullptr || size < kTextLength) return false;
  // Collected apart from `mac`, which stays as it was when the text turns out bad.
  std::array<std::uint8_t, 3> bytes{};
  // Stops at the first bad character, so a NUL inside ends the parse.
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = hexValue(buffer[i * 3]);
    if (hi < 0) return false;
    const int lo = hexValue(buffer[i * 3 + 1]);
    if (lo < 0) return false;
    if (i < 2 && buffer[i * 3 + 2] != ':') return false;
    // For "1f", hi is 1 and lo is 15, which gives 0x1F.
    bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  if (size > kTextLength && buffer[kTextLength] != '\0' &&
      buffer[kTextLength] != ' ')
    return false;
  mac = bytes;
  return true;
}

}  // namespace vxi11::proto::mac
