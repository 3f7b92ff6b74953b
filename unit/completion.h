// The second and third links of an update: restore the identity that the
// reflash erased, then verify it.
#pragma once

#include "core/program.h"

namespace gw::unit {

// Stage kProgrammed: restore, save and reboot.
void CompletionBranch(core::Program& p);
// Stage kRestored or beyond: compare identity and MAC with what was restored.
void VerificationBranch(core::Program& p);

}  // namespace gw::unit
