// Setting the calibration lock again that this program cleared, on the
// unit it cleared it on and on no other.
#pragma once

#include "core/program.h"

namespace gw::link {

// Sends "CAL:LOCK 1" over budlink once the unit there shows this run's
// captured unit ("DIAG:IDN?" and its MAC address, as core/own_unit.h
// decides), or at once where the caller has just read it over that link
// (`linkReachesCaptured`).  When it does not, or the link is gone, it tries
// once more over a new link to the reset address, which becomes budlink,
// on the same terms: the lock is not this program's to set on another
// unit.  True when the captured unit took the command; the record is told
// and the clearing no longer stands.  The exchanges report their own
// failures on the error line.
bool setLockAgain(core::Program& p, bool linkReachesCaptured);

}  // namespace gw::link
