// Takes the serial number and firmware date out of the identity captured on
// the first link, judges the date against the release and offers
// programming.
#pragma once

#include <string>
#include <string_view>

#include "core/program.h"

namespace gw::unit {

enum class FirmwareVerdict {
  // Older than the release: programming offered.
  NeedsUpdate,
  // The release already; programming still offered.
  Current,
  // Newer than the release, or an identity it can't read: not offered.
  NotOffered,
};

// The verdict alone, from an identity reply, telling nothing.
FirmwareVerdict firmwareVerdict(const std::string& identity);

// What it told the operator, and whether it enabled Prgm Flash.
FirmwareVerdict JudgeFirmwareDate(core::Program& p);

// True when it enabled Prgm Flash.  An identity it can't read (fewer than
// three commas, or nothing after the fields to read a date from) is
// reported in the progress window, with Prgm Flash disabled.
bool CheckFirmwareDate(core::Program& p);

// The line that says a unit runs the release already; Prgm Flash is still
// offered then.
inline constexpr std::string_view kNoUpdateNeeded =
    "The current firmware does not need updating.";

}  // namespace gw::unit
