// Makes the unit save its changes and restart, ends the connection and
// readies the window for the relink.
#pragma once

#include "core/program.h"

namespace gw::update {

enum class SaveOutcome { Rebooted, NotSaved, NotRebooted };

SaveOutcome SaveAndReboot(core::Program& p);

}  // namespace gw::update
