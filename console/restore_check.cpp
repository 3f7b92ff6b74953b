#include "console/restore_check.h"

#include <vector>

#include "core/messages.h"

namespace gw::console {

namespace {

using core::UpdateStage;

std::string updateName(const HistoryEntry& e) {
  return "Update " + std::to_string(e.number) + " (" + e.update.id + ")";
}

// A reply is cut at its first line feed, so no value that a unit gave
// holds one; a record that does would send the unit a second command.
bool couldComeFromUnit(const std::string& value) {
  return value.find('\n') == std::string::npos;
}

// The MAC text goes back into the library's 11-character buffer with its
// NUL: it must fit.
bool fitsMacBuffer(const std::string& mac) {
  return mac.size() < core::kMacLen && mac.find('\0') == std::string::npos &&
         couldComeFromUnit(mac);
}

bool valuesPlausible(const core::CapturedUnit& u) {
  return couldComeFromUnit(u.identity) && couldComeFromUnit(u.serial) &&
         fitsMacBuffer(u.mac) &&
         (!u.userIdentity || couldComeFromUnit(*u.userIdentity));
}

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

enum class Field { Recorded, Erased, Other };

}  // namespace

std::optional<Outcome> refuseRecorded(const HistoryEntry& e) {
  const record::RecordedUpdate& u = e.update;
  if (u.finished)
    return makeOutcome(Exit::NothingToDo,
                       updateName(e) + " was verified: nothing to restore.");
  if (!flashStarted(u))
    return makeOutcome(Exit::NothingToDo,
                       updateName(e) +
                           " never started programming: the unit kept its "
                           "identity, nothing to restore.");
  if (e.fileDamaged)
    return makeOutcome(Exit::Untouched,
                       "The record file " + e.file + " is damaged at line " +
                           std::to_string(e.damagedLine) +
                           ": restore writes nothing from it.");
  if (!u.captured)
    return makeOutcome(Exit::Untouched,
                       updateName(e) +
                           " lacks a captured value (or it was cut short): "
                           "restore writes nothing from it.");
  if (u.unit.identity.find(core::release::kManufacturer) == std::string::npos ||
      u.unit.identity.find(core::release::kModel) == std::string::npos)
    return makeOutcome(Exit::Untouched,
                       updateName(e) +
                           " is of another model: this program "
                           "restores only the " +
                           std::string(core::release::kManufacturer) +
                           " model " + std::string(core::release::kModel) +
                           ".");
  if (!valuesPlausible(u.unit))
    return makeOutcome(Exit::Untouched,
                       updateName(e) +
                           " holds values that no unit gives: restore writes "
                           "nothing from it.");
  return std::nullopt;
}

bool resumesFlash(const record::RecordedUpdate& u) {
  return flashStarted(u) && !programmed(u);
}

void loadRecorded(core::Program& p, const HistoryEntry& e) {
  core::ProgramState& s = p.state;
  const core::CapturedUnit& unit = e.update.unit;
  const bool resume = resumesFlash(e.update);
  s.OldIDN = unit.identity;
  s.SNstring = unit.serial;
  // As the library left the buffer on the first link: the text, its NUL,
  // the blanks it was handed.
  s.macaddr = unit.mac + '\0';
  s.macaddr.resize(core::kMacLen, ' ');
  s.userIDNFlg = unit.userIdentity ? 1 : 0;
  s.userIDN = unit.userIdentity.value_or("");
  s.Lockstate = unit.lock;
  s.UpdateState = resume ? core::stage::kIdentified : core::stage::kProgrammed;
  s.FlashReached = true;
  s.LockCleared = false;
  s.OtherUnitLinked = false;
  // The lost run may have died after its restore set the lock again, and
  // a locked unit refuses the fields: clear it first, as a second restore
  // of one run does.
  s.RestoreTried = true;
  s.RecordId = e.update.id;
  // The first link's date check left Prgm Flash enabled.
  if (resume) p.view.setEnabled(core::Control::cmdLdFlash, true);
}

UnitMatch matchUnit(const core::CapturedUnit& recorded,
                    const std::string& identity, const std::string& mac) {
  const auto want = commaFields(recorded.identity);
  const auto got = commaFields(identity);
  if (want.size() < 4 || got.size() < 4 || got[0] != want[0] ||
      got[1] != want[1])
    return UnitMatch::Other;
  const Field serial = got[2] == want[2]                  ? Field::Recorded
                       : trimmed(got[2]) == kErasedSerial ? Field::Erased
                                                          : Field::Other;
  const Field macField = mac == recorded.mac ? Field::Recorded
                         : mac == kErasedMac ? Field::Erased
                                             : Field::Other;
  if (serial == Field::Other || macField == Field::Other)
    return UnitMatch::Other;
  if (serial != macField) return UnitMatch::PartlyRestored;
  return serial == Field::Recorded ? UnitMatch::Recorded : UnitMatch::Erased;
}

bool looksErased(const std::string& identity, const std::string& mac) {
  const auto fields = commaFields(identity);
  return mac == kErasedMac ||
         (fields.size() >= 4 && trimmed(fields[2]) == kErasedSerial);
}

std::string describeUnit(const core::CapturedUnit& unit) {
  return "serial " + unit.serial + ", MAC " + unit.mac + ", user identity " +
         (unit.userIdentity ? "\"" + *unit.userIdentity + "\"" : "none") +
         ", calibration lock" + core::NumText(unit.lock);
}

}  // namespace gw::console
