// How a run of update or restore ends: the session ended as Exit ends it,
// the outcome told, and after the flash, where the identity is kept and
// the command that finishes the update.
#pragma once

#include "console/driver.h"
#include "console/events.h"
#include "console/outcome.h"

namespace gw::console {

// The unit was not found again within the reboot wait.
Outcome notBack(const Driver& d, Exit exit);

// For a run that sent nothing and holds no link.
Outcome report(Events& events, Outcome o);
// For a run that started the program.
Outcome finishRun(Driver& d, Events& events, Outcome o);

}  // namespace gw::console
