#include "unit/completion.h"

namespace gw::unit {

// Placeholder until the update issue lands.
void CompletionBranch(app::Program&) {}
void VerificationBranch(app::Program&) {}

}  // namespace gw::unit
