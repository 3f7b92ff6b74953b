// Takes the serial number and firmware date out of the identity captured on
// the first link, judges the date against the release and offers
// programming.
#pragma once

#include "core/program.h"

namespace gw::unit {

// True when it enabled Prgm Flash.  An identity it can't read (fewer than
// three commas, or nothing after the fields to read a date from) is
// reported in the progress window, with Prgm Flash disabled.
bool CheckFirmwareDate(core::Program& p);

}  // namespace gw::unit
