// Writes back to a reprogrammed unit what the reflash erased: revision,
// serial number, MAC address, user identity, calibration date and lock.
#pragma once

#include "app/program.h"

namespace gw::update {

// True when every step succeeded.
bool RestoreIdentity(app::Program& p);

}  // namespace gw::update
