// "Find Server": asks the library for the VXI-11 servers on the LAN and
// fills the server box.
#pragma once

#include "app/program.h"

namespace gw::unit {

void FindServerClick(app::Program& p);

}  // namespace gw::unit
