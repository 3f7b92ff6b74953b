// Restore's look at the unit before it writes anything: its identity and
// its MAC address, read over a link of its own, nothing written.
#pragma once

#include <string>

#include "core/program.h"

namespace gw::console {

struct ProbedUnit {
  // False when the link or a read failed; the error line says which.
  bool read = false;
  std::string identity;
  std::string mac;  // the MAC text, without the buffer's NUL and blanks
};

// Links to the unit named in the server box and reads "DIAG:IDN?" and the
// MAC address.  The link stays in budlink for the next link click to tear
// down, as any link of the program.
ProbedUnit probeUnit(core::Program& p);

}  // namespace gw::console
