// The unit's flash as a file (--flash-file), so that a unit whose process
// is killed and started again comes back as the same unit, as hardware
// does after its power comes back.
#pragma once

#include <optional>
#include <string>

#include "sim/unit/unit_model.h"

namespace gw::sim::unit {

// key=value lines; text values with '%', control and 8-bit bytes written
// as %HH, so any byte survives.
std::string flashText(const Kept& kept);

// The text back; nothing, with the line at fault in `error`, when it is
// not whole.
std::optional<Kept> parseFlashText(const std::string& text, std::string& error);

// A unit whose flash file exists powers on with what it holds (a power
// cut: one reboot more); one whose file does not exist yet starts as it
// was set up.  False, with the reason in `error`, for a file that cannot
// be read or is not whole: the unit is not started from half of one.
bool powerOnFromFlashFile(const std::string& path, UnitModel& model,
                          std::string& error);

}  // namespace gw::sim::unit
