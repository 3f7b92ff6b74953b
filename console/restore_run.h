// The restore command: an update whose program run was lost, finished
// from its record through the same handlers: the second and third links
// (and first Prgm Flash again, when the flash did not finish).
#pragma once

#include <string>

#include "console/box_answers.h"
#include "console/driver.h"
#include "console/events.h"
#include "console/outcome.h"
#include "record/history.h"

namespace gw::console {

// `which`: the update's number or id; empty for the last unfinished one.
Outcome runRestore(Driver& d, Events& events, BoxAnswers& answers,
                   const record::History& history, const std::string& which);

}  // namespace gw::console
