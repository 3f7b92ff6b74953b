// "Find Server": asks the library for the VXI-11 servers on the LAN and
// fills the server box.
#pragma once

#include "core/program.h"

namespace gw::unit {

// The error line of a search that found no server.
inline constexpr const char* kNoServersFound = "No Servers found";

void FindServerClick(core::Program& p);

}  // namespace gw::unit
