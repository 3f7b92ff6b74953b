// Names and addresses that the library writes into a blank buffer end in a
// NUL; what follows it is left-over blanks, not part of the text.
#pragma once

#include <string>

namespace gw::core {

// The buffer's text before its first NUL, or the whole buffer without one.
inline std::string TextBeforeNul(const std::string& buffer) {
  return buffer.substr(0, buffer.find('\0'));
}

}  // namespace gw::core
