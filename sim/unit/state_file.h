// The unit's state as key=value lines, for tests to read what it holds.
#pragma once

#include <string>

#include "sim/unit/unit_model.h"

namespace gw::sim::unit {

// What the unit holds; the gateway adds its links and bus after it.
std::string stateText(const UnitModel& model);

// Writes to a temporary file beside `path`, then renames it over `path`, so
// a reader never sees half a file.  False when either step fails.
bool writeFileAtomically(const std::string& path, const std::string& text);

}  // namespace gw::sim::unit
