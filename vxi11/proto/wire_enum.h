// The value of an enumeration that XDR decoded from the network.  Any
// 32-bit value can arrive there, and reading one outside the enumeration's
// range through the enum type is undefined behaviour, so it is read as the
// integer that XDR wrote.
#pragma once

#include <cstdint>
#include <cstring>

namespace vxi11::proto {

template <typename Enum>
std::int32_t wireValue(const Enum& decoded) {
  static_assert(sizeof(Enum) == sizeof(std::int32_t));
  std::int32_t value = 0;
  std::memcpy(&value, &decoded, sizeof value);
  return value;
}

}  // namespace vxi11::proto
