// Setting the calibration lock again that the first link cleared, on the
// unit whose identity it captured and on no other.
#pragma once

#include "core/program.h"

namespace gw::link {

// Sends "CAL:LOCK 1" over budlink once the unit there answers "DIAG:IDN?"
// with the captured identity (OldIDN), or at once where the caller has
// just read that identity over it (`linkReachesCaptured`).  When it does not,
// or the link is gone, it tries once more over a new link to the reset address,
// which becomes budlink, on the same terms: the lock is not this program's to
// set on another unit.  True when the captured unit took the command.
// The exchanges report their own failures on the error line.
bool setLockAgain(core::Program& p, bool linkReachesCaptured);

}  // namespace gw::link
