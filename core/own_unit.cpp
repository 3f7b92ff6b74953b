/*
 * Decides whose unit is answering by comparing the identity and MAC it shows with captured units.
 * serialField() and macField() judge one value each, matchUnit() joins the two verdicts, and
 * whichUnit() applies that to this run's unit if there is one, else to the recorded updates.
 * Several captured units can fit one erased unit, so the answer may be a choice among candidates.
 */
#include "core/own_unit.h"

#include "core/messages.h"

namespace gw::core {

namespace {

constexpr std::size_t kSerialLength = 7;

// The views point into text, which must outlive them. Empty fields are kept: "a,,b" gives three,
// and an empty text gives one.
std::vector<std::string_view> commaFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (true) {
    const auto comma = text.find(',', at);
    fields.push_back(text.substr(at, comma - at));
    if (comma == std::string_view::npos) return fields;
    at = comma + 1;
  }
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

enum class Field { Captured, Erased, Other, Unread };

Field serialField(const CapturedUnit& captured, std::string_view identity) {
  const auto want = commaFields(captured.identity);
  const auto got = commaFields(identity);
  // Maker and model as the unit spells them, blanks aside.
  if (want.size() < 4 || got.size() < 4 ||
      trimmed(got[0]) != trimmed(want[0]) ||
      trimmed(got[1]) != trimmed(want[1]))
    return Field::Other;
  const auto serial = takenSerial(identity);
  if (!serial) return Field::Other;
  // Compared with the captured serial before the erased one, so a unit captured erased matches as
  // Captured; forThisRun() counts on that.
  if (*serial == captured.serial) return Field::Captured;
  return *serial == kErasedSerial ? Field::Erased : Field::Other;
}

Field macField(const CapturedUnit& captured,
               const std::optional<std::string>& mac) {
  // A MAC not read is kept apart from a different one, which would rule the unit out.
  if (!mac) return Field::Unread;
  if (*mac == captured.mac) return Field::Captured;
  return *mac == kErasedMac ? Field::Erased : Field::Other;
}

bool sameUnit(const CapturedUnit& a, const CapturedUnit& b) {
  return a.serial == b.serial && a.mac == b.mac;
}

// Either value is enough, so a unit with only one of the two written back still counts as erased.
bool erasedUnit(const ShownUnit& shown) {
  const auto serial = takenSerial(shown.identity);
  return (serial && *serial == kErasedSerial) ||
         (shown.mac && *shown.mac == kErasedMac);
}

UnitDecision decided(Whose whose, UnitMatch match = UnitMatch::Other,
                     std::vector<UnfinishedUpdate> candidates = {}) {
  return {whose, match, std::move(candidates)};
}

// This run's unit against the one that answers; the record's erased
// candidates make a choice of an erased unit.
UnitDecision forThisRun(const ShownUnit& shown, const RunUnit& run,
                        const std::vector<UnfinishedUpdate>& recorded) {
  if (!holdsIdentity(run.unit)) {
    // A run that captured an erased unit writes no identity: it is any
    // erased unit's, and no other's.
    const UnitMatch m = matchUnit(run.unit, shown.identity, shown.mac);
    // Captured here means that the unit still shows what it was captured with, an erased value
    // included, so it is reported as Erased.
    return m == UnitMatch::Captured ? decided(Whose::ThisRun, UnitMatch::Erased)
           : m == UnitMatch::Unread ? decided(Whose::Unread)
                                    : decided(Whose::Other);
  }
  const UnitMatch m = matchUnit(run.unit, shown.identity, shown.mac);
  switch (m) {
    case UnitMatch::Captured:
    case UnitMatch::PartlyRestored:
      return decided(Whose::ThisRun, m);
    case UnitMatch::Other:
      return decided(Whose::Other);
    case UnitMatch::Unread:
      return decided(Whose::Unread);
    case UnitMatch::Erased:
      break;
  }
  // This run's own update stands first among the candidates; recorded ones follow from the last
  // entry back, without those for the same serial and MAC.
  UnfinishedUpdate own;
  own.id = run.recordId;
  own.unit = run.unit;
  own.programmed = true;
  own.thisRun = true;
  std::vector<UnfinishedUpdate> candidates = {own};
  for (auto it = recorded.rbegin(); it != recorded.rend(); ++it)
    if (it->id != run.recordId && holdsIdentity(it->unit) &&
        !sameUnit(it->unit, run.unit) &&
        matchUnit(it->unit, shown.identity, shown.mac) == UnitMatch::Erased)
      candidates.push_back(*it);
  if (candidates.size() == 1) return decided(Whose::ThisRun, m);
  return decided(Whose::Choice, m, std::move(candidates));
}

}  // namespace

std::optional<std::string> takenSerial(std::string_view identity) {
  const auto fields = commaFields(identity);
  if (fields.size() < 4) return std::nullopt;
  std::string_view field = fields[2];
  // Seven or more characters give the last seven: "SN0012345" gives "0012345". A shorter field
  // loses one leading blank: " 123" gives "123".
  if (field.size() >= kSerialLength)
    return std::string(field.substr(field.size() - kSerialLength));
  if (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  return std::string(field);
}

UnitMatch matchUnit(const CapturedUnit& captured, std::string_view identity,
                    const std::optional<std::string>& mac) {
  const Field serial = serialField(captured, identity);
  // A different serial settles it, even with the MAC unread.
  if (serial == Field::Other) return UnitMatch::Other;
  const Field address = macField(captured, mac);
  if (address == Field::Other) return UnitMatch::Other;
  if (address == Field::Unread) return UnitMatch::Unread;
  // One value is the captured one and the other erased, such as the serial back and the MAC still
  // missing.
  if (serial != address) return UnitMatch::PartlyRestored;
  return serial == Field::Captured ? UnitMatch::Captured : UnitMatch::Erased;
}

// One erased value is enough to fail: such a capture has no whole identity to write back.
bool holdsIdentity(const CapturedUnit& unit) {
  return unit.serial != kErasedSerial && unit.mac != kErasedMac;
}

bool looksErased(std::string_view identity, std::string_view mac) {
  return erasedUnit({std::string(identity), std::string(mac)});
}

UnitDecision whichUnit(const ShownUnit& shown,
                       const std::optional<RunUnit>& thisRun,
                       const std::vector<UnfinishedUpdate>& recorded) {
  if (thisRun) return forThisRun(shown, *thisRun, recorded);
  std::vector<UnfinishedUpdate> shows, erased;
  bool unread = false;
  for (auto it = recorded.rbegin(); it != recorded.rend(); ++it) {
    // A capture with an erased value could fit other erased units too, so it names none.
    if (!holdsIdentity(it->unit)) continue;
    switch (matchUnit(it->unit, shown.identity, shown.mac)) {
      case UnitMatch::Captured:
      case UnitMatch::PartlyRestored:
        shows.push_back(*it);
        break;
      case UnitMatch::Erased:
        erased.push_back(*it);
        break;
      case UnitMatch::Unread:
        unread = true;
        break;
      case UnitMatch::Other:
        break;
    }
  }
  // Without a MAC, matchUnit() gives Other or Unread alone, so both lists are empty when this is
  // set.
  if (unread) return decided(Whose::Unread);
  // Updates of one unit, by its serial number and MAC: none wins silently.
  if (shows.size() == 1)
    return decided(Whose::Recorded,
                   matchUnit(shows[0].unit, shown.identity, shown.mac), shows);
  if (shows.size() > 1)
    return decided(Whose::Choice, UnitMatch::Captured, std::move(shows));
  // Asked even for a single candidate: erased values do not prove which unit it was.
  if (!erased.empty())
    return decided(Whose::Choice, UnitMatch::Erased, std::move(erased));
  return decided(Whose::None);
}

std::string describeUnit(const CapturedUnit& unit) {
  // No blank follows "lock" because NumText brings its own before a number of 0 or more.
  return "serial " + unit.serial + ", MAC " + unit.mac + ", user identity " +
         (unit.userIdentity ? "\"" + *unit.userIdentity + "\"" : "none") +
         ", calibration lock" + NumText(unit.lock);
}

std::string updateName(const UnfinishedUpdate& u) {
  if (u.thisRun) return "this update";
  return "update " + u.id + ", begun " + u.began;
}

}  // namespace gw::core
