// The first link of an update: captures what the reflash will erase
// (identity, calibration lock, user identity, MAC address) and hands the
// identity to the firmware date check.
#pragma once

#include "core/program.h"

namespace gw::unit {

// Runs on the reply to "DIAG:IDN?" held in Instring.
void FirstLinkBranch(core::Program& p);

}  // namespace gw::unit
