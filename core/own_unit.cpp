#include "core/own_unit.h"

#include <vector>

#include "core/messages.h"

namespace gw::core {

namespace {

std::vector<std::string> commaFields(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (true) {
    const auto comma = text.find(',', at);
    fields.push_back(text.substr(at, comma - at));
    if (comma == std::string::npos) return fields;
    at = comma + 1;
  }
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

enum class Field { Captured, Erased, Other };

}  // namespace

UnitMatch matchUnit(const CapturedUnit& captured, const std::string& identity,
                    const std::string& mac) {
  const auto want = commaFields(captured.identity);
  const auto got = commaFields(identity);
  if (want.size() < 4 || got.size() < 4 || got[0] != want[0] ||
      got[1] != want[1])
    return UnitMatch::Other;
  const Field serial = got[2] == want[2]                  ? Field::Captured
                       : trimmed(got[2]) == kErasedSerial ? Field::Erased
                                                          : Field::Other;
  const Field macField = mac == captured.mac ? Field::Captured
                         : mac == kErasedMac ? Field::Erased
                                             : Field::Other;
  if (serial == Field::Other || macField == Field::Other)
    return UnitMatch::Other;
  if (serial != macField) return UnitMatch::PartlyRestored;
  return serial == Field::Captured ? UnitMatch::Captured : UnitMatch::Erased;
}

bool looksErased(const std::string& identity, const std::string& mac) {
  return mac == kErasedMac || serialField(identity) == kErasedSerial;
}

std::string serialField(const std::string& identity) {
  const auto fields = commaFields(identity);
  return fields.size() >= 4 ? trimmed(fields[2]) : std::string();
}

std::string describeUnit(const CapturedUnit& unit) {
  return "serial " + unit.serial + ", MAC " + unit.mac + ", user identity " +
         (unit.userIdentity ? "\"" + *unit.userIdentity + "\"" : "none") +
         ", calibration lock" + NumText(unit.lock);
}

}  // namespace gw::core
