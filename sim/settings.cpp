/*
 * Turns three MAC bytes into text such as 0A:1B:2C and back, taking digits of either case.
 */
#include "sim/settings.h"

#include <cstdio>

namespace gw::sim {

std::string macText(const MacBytes& mac) {
  // Six digits, two colons and the terminating null.
  char text[9];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X", mac[0], mac[1], mac[2]);
  return text;
}

bool parseMac(const std::string& text, MacBytes& mac) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  // Filled apart from mac, so a refused text leaves the caller's value unchanged.
  MacBytes out{};
  for (int i = 0; i < 3; ++i) {
    unsigned value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[i * 3 + k];
      unsigned digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return false;
      value = value * 16 + digit;
    }
    out[i] = static_cast<std::uint8_t>(value);
  }
  mac = out;
  return true;
}

}  // namespace gw::sim
