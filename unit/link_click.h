// "Select and Create Link": links to the unit named in the server box,
// reads its identity and goes on according to the stage of the update.
#pragma once

#include "app/program.h"

namespace gw::unit {

void LinkClick(app::Program& p);

}  // namespace gw::unit
