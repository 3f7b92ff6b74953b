// Before a link writes what this run captured, or programs the flash: is
// the unit that answers this run's unit?  The one decision of
// core/own_unit.h, with the record's unfinished updates, and a question
// only where an erased unit may be more than one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/own_unit.h"
#include "core/program.h"

namespace gw::link {

enum class OwnUnit {
  // This run's unit, or an erased one that the operator picked for it.
  Yes,
  // Another unit: refused, and told so.
  Other,
  // An erased unit that the operator did not pick this update for.
  NotChosen,
  // Its MAC address could not be read.
  MacUnread,
};

struct OwnUnitCheck {
  OwnUnit own = OwnUnit::Other;
  // How the unit shows this run's identity, when it is this run's unit.
  core::UnitMatch match = core::UnitMatch::Other;
};

// Reads the unit's MAC address and judges it with `identity`, just read
// over budlink.  Writes nothing to the unit; tells the operator when the
// unit is not this run's.
OwnUnitCheck checkOwnUnit(core::Program& p, const std::string& identity);

// Tells that another unit than the one being updated answered and disables
// Prgm Flash.  Once a flash step reached the captured unit, the operator
// puts it back; before, this program has nothing to do with the other
// unit.
void refuseOtherUnit(core::Program& p);

// Asks which of `candidates` the erased unit at the address is, by the
// serial number on its label; nothing when the operator picks none.
std::optional<std::size_t> askWhichUnit(
    core::Program& p, const std::vector<core::UnfinishedUpdate>& candidates);

// The title of that box.
inline constexpr std::string_view kWhichUnitTitle = "Which unit is this?";

}  // namespace gw::link
