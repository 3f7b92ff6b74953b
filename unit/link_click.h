// "Select and Create Link": links to the unit named in the server box,
// reads its identity and goes on according to the stage of the update.
#pragma once

#include "core/program.h"

namespace gw::unit {

void LinkClick(core::Program& p);

}  // namespace gw::unit
