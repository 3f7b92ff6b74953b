// The first link of an update: captures what the reflash will erase
// (identity, calibration lock, user identity, MAC address) and hands the
// identity to the firmware date check.
#pragma once

#include "core/program.h"
#include "unit/link_outcome.h"

namespace gw::unit {

// Runs on the reply to "DIAG:IDN?" held in Instring.  A unit whose
// identity the reflash erased is no identity to capture: the record's
// unfinished updates are offered instead (unit/recorded_offer.h).
LinkOutcome FirstLinkBranch(core::Program& p);

// Reads the unit's MAC address into macaddr and adds it to the server
// response box; on failure says so, as the first link does.
bool ReadMacAddress(core::Program& p);

}  // namespace gw::unit
