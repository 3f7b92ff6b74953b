// Whose identity may be written to the unit that answers: the rule every
// write of a captured identity obeys, between the flash and "verified".
#pragma once

#include <string>
#include <string_view>

#include "core/update_record.h"

namespace gw::core {

// What the factory code image leaves on a unit in place of its identity.
// No unit carries them in service.
inline constexpr std::string_view kErasedSerial = "0000000";
inline constexpr std::string_view kErasedMac = "00:00:00";

// The unit that answers, by the serial field of its identity and its MAC
// text, against the ones captured from the unit of an update.
enum class UnitMatch {
  // Both are the captured ones.
  Captured,
  // One is the captured one, the other erased: a restore that did not
  // finish on the captured unit.
  PartlyRestored,
  // Both erased: the captured unit after its reflash, or any other
  // erased unit; only the operator can tell them apart.
  Erased,
  // Anything else, another maker or model included.
  Other,
};

UnitMatch matchUnit(const CapturedUnit& captured, const std::string& identity,
                    const std::string& mac);

// A unit whose serial field or MAC text is the erased one.
bool looksErased(const std::string& identity, const std::string& mac);

// The identity's third comma-separated field without its blanks: the
// serial number as the unit shows it.
std::string serialField(const std::string& identity);

// "serial 7654321, MAC 3C:4D:5E, user identity "Bench 7", calibration
// lock 1"
std::string describeUnit(const CapturedUnit& unit);

}  // namespace gw::core
