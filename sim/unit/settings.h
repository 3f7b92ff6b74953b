// The settings a unit keeps live and, after "*SAV 0" or a commit, saved.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace gw::sim::unit {

using MacBytes = std::array<std::uint8_t, 3>;

struct Settings {
  std::string serial;
  std::string revision;
  MacBytes mac{};
  bool lock = false;
  bool userIdnSet = false;
  std::string userIdn;
  std::string calDate;

  bool operator==(const Settings&) const = default;
};

// What a reflash of the factory code area leaves behind.
inline Settings factorySettings() {
  Settings s;
  s.serial = "0000000";
  s.revision = "00.00";
  return s;
}

// The unit's settings at power-on, before anything is changed.
struct UnitConfig {
  Settings settings;
  std::string firmwareDate = "100312";  // yymmdd
  std::string interfaceName = "inst0";
  // Erasing and programming flash: milliseconds per MiB written, spent
  // before the step that ends a transfer answers.
  int programMsPerMiB = 0;
};

}  // namespace gw::sim::unit
