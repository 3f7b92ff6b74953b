// The second and third links of an update: restore the identity that the
// reflash erased, then verify it.
#pragma once

#include "core/program.h"
#include "unit/link_outcome.h"

namespace gw::unit {

// Stage kProgrammed: restore, save and reboot.
LinkOutcome CompletionBranch(core::Program& p);
// Stage kRestored or beyond: compare identity and MAC with what was restored.
LinkOutcome VerificationBranch(core::Program& p);

}  // namespace gw::unit
