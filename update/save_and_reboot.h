// Makes the unit save its changes and restart, ends the connection and
// readies the window for the relink.
#pragma once

#include "core/program.h"

namespace gw::update {

// True when both the save and the reboot succeeded.
bool SaveAndReboot(core::Program& p);

}  // namespace gw::update
