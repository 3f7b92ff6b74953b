// Setting the calibration lock again that the first link cleared, on the
// unit whose identity it captured.
#pragma once

#include "core/program.h"

namespace gw::link {

// Sends "CAL:LOCK 1" over budlink.  When that fails (the unit dropped the
// connection, or its answer was lost), it tries once more over a new link
// to the same server, which becomes budlink, and only on the unit that
// answers there with the captured identity (OldIDN): the lock is not this
// program's to set on another.  True when the unit took the command.  The
// exchanges report their own failures on the error line.
bool setLockAgain(core::Program& p);

}  // namespace gw::link
