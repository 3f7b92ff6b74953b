// "Select and Create Link": links to the unit named in the server box,
// reads its identity and goes on according to the stage of the update.
#pragma once

#include "core/program.h"
#include "unit/link_outcome.h"

namespace gw::unit {

// Between the flash and "verified", a link that is to write the captured
// identity, or to program the flash again, first checks that the unit
// answering is the one it was captured from (unit/own_unit_check.h).
LinkOutcome LinkClick(core::Program& p);

}  // namespace gw::unit
