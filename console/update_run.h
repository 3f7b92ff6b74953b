// The update command: the three links of an update through the handlers,
// waiting for the unit after each reboot, ending with an outcome.
#pragma once

#include "console/box_answers.h"
#include "console/driver.h"
#include "console/events.h"
#include "console/outcome.h"

namespace gw::console {

// Starts nothing when a box of the update could not be answered.
Outcome runUpdate(Driver& d, Events& events, const BoxAnswers& answers);

// Prgm Flash, then the relink that writes the identity back; nothing when
// both went through.
std::optional<Outcome> programAndRestore(Driver& d);

// The release's images (and its web pages, where --web-pages asks for
// them) checked before anything is sent; nothing when they pass.
std::optional<Outcome> releaseRefused(core::Program& p,
                                      const BoxAnswers& answers);

// The usage outcome of a box that nothing can answer; nothing when both
// can.
std::optional<Outcome> unanswerable(const BoxAnswers& answers, bool programs);

}  // namespace gw::console
