/*
 * Builds each result byte by byte in a new string: bytes that may stand as they are get copied,
 * the rest are escaped, most of them through one hex formatter.
 */
#include "console/text.h"

#include <cstdio>

namespace gw::console {

namespace {

std::string hexByte(const char* format, unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, c);
  return buf;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F)
      out += ch;
    else
      out += hexByte("\\x%02X", c);
  }
  return out;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"') {
      out += "\\\"";
    } else if (ch == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else {
      out += hexByte("\\u%04x", c);
    }
  }
  return out + "\"";
}

}  // namespace gw::console
