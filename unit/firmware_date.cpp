/*
 * Cuts a comma-separated identity into a serial number and a date read as a plain number, then
 * compares that number with the release's. Two callers share the steps, walkFields and then
 * dateDigits: firmwareVerdict works on a copy and changes nothing, while JudgeFirmwareDate works
 * in Instring, stores the serial number, tells the operator and enables Prgm Flash. Both must keep
 * the same tests, because the first link decides on clearing the calibration lock by the one and
 * on offering programming by the other.
 */
#include "unit/firmware_date.h"

#include <cstddef>
#include <string>

#include "core/messages.h"

namespace gw::unit {

namespace {

using core::Control;

constexpr std::size_t kSerialLen = 7;

// Walks the four comma-separated fields, leaving in `work` what follows
// them and taking the serial number from the third.  False when the
// identity has fewer than three commas.
bool walkFields(std::string& work, std::string& serial) {
  // Each pass drops one field with its comma, so "A,B,C 1234567,Ver1.2.3" ends as "Ver1.2.3": the
  // fourth pass finds no comma and leaves the last field whole. A missing first or second comma
  // shows up at the third pass, which then finds none either.
  for (int pass = 1; pass <= 4; ++pass) {
    const auto comma = work.find(',');
    if (pass == 3) {
      if (comma == std::string::npos) return false;
      // In "C 1234567" the comma is at 9, so the serial number is the seven characters from 2.
      if (comma >= kSerialLen) {
        serial = work.substr(comma - kSerialLen, kSerialLen);
      } else {
        // A short field goes back to the unit as it stood, less the blank
        // that separates it from the comma before.
        serial = work.substr(0, comma);
        if (!serial.empty() && serial.front() == ' ') serial.erase(0, 1);
      }
    }
    if (comma != std::string::npos) work.erase(0, comma + 1);
  }
  return true;
}

// The text after "Ver" (or from its third character when there is no
// "Ver"), with up to two dots taken out.
std::string dateDigits(std::string& work) {
  const auto ver = work.find("Ver");
  const std::size_t from = ver == std::string::npos ? 2 : ver + 3;
  work.erase(0, from < work.size() ? from : work.size());
  if (work.find('.') == std::string::npos) return work;
  std::string digits;
  // With two dots, "1.2.3" gives "1", then "2", then the rest, "3": the date compared is 123.
  for (int pass = 0; pass < 3; ++pass) {
    const auto dot = work.find('.');
    if (dot == std::string::npos) {
      digits += work;
    } else {
      digits += work.substr(0, dot);
      work.erase(0, dot + 1);
    }
  }
  return digits;
}

void reportUnreadable(core::Program& p) {
  core::SetProgress(p,
                    "The serial number and firmware date could not be read "
                    "from the unit's identity.");
  core::AppendLine(p, "This unit can't be updated with this program.");
  p.view.setEnabled(Control::cmdLdFlash, false);
}

}  // namespace

FirmwareVerdict firmwareVerdict(const std::string& identity) {
  std::string work = identity;
  std::string serial;
  if (!walkFields(work, serial) || work.empty())
    return FirmwareVerdict::NotOffered;
  const double current = core::LeadingNumber(dateDigits(work));
  const double release = core::LeadingNumber(core::release::kFirmwareDate);
  if (release > current) return FirmwareVerdict::NeedsUpdate;
  return release == current ? FirmwareVerdict::Current
                            : FirmwareVerdict::NotOffered;
}

FirmwareVerdict JudgeFirmwareDate(core::Program& p) {
  core::ProgramState& s = p.state;
  // The first link's later queries have overwritten Instring. Parsing eats this copy and leaves
  // OldIDN whole for later links to compare with.
  s.Instring = s.OldIDN;
  std::string serial;
  if (!walkFields(s.Instring, serial) || s.Instring.empty()) {
    reportUnreadable(p);
    return FirmwareVerdict::NotOffered;
  }
  s.SNstring = serial;

  const double current = core::LeadingNumber(dateDigits(s.Instring));
  const double release = core::LeadingNumber(core::release::kFirmwareDate);
  if (release > current) {
    core::SetProgress(p, "Current firmware dated " + core::NumText(current) +
                             " needs updating.");
    core::AppendLine(p, "New firmware revision date is " +
                            std::string(core::release::kFirmwareDate) + ".");
    core::AppendLine(
        p, "Please verify that this is the correct unit to be updated.");
    core::AppendLine(
        p, "Next press the Program Flash Button to update this unit.");
  } else if (release == current) {
    core::SetProgress(p, "Current firmware dated" + core::NumText(current) +
                             " is the same as the new revision date.");
    core::AppendLine(p, std::string(kNoUpdateNeeded));
    core::AppendLine(p, "Press Exit to end this program.");
  } else {
    core::SetProgress(p, "Current firmware is newer than this revision date.");
    core::AppendLine(p, "Press Exit to end this program.");
    return FirmwareVerdict::NotOffered;
  }
  p.view.setEnabled(Control::cmdLdFlash, true);
  // Outlasts this link: a later link at the identified stage enables Prgm Flash again only if this
  // is set.
  s.FlashOffered = true;
  return release == current ? FirmwareVerdict::Current
                            : FirmwareVerdict::NeedsUpdate;
}

bool CheckFirmwareDate(core::Program& p) {
  return JudgeFirmwareDate(p) != FirmwareVerdict::NotOffered;
}

}  // namespace gw::unit
