// Before a link writes what the first link captured (or programs the
// flash again): is the unit that answers the one it was captured from?
#pragma once

#include <string_view>

#include "core/program.h"

namespace gw::unit {

enum class OwnUnit {
  // The captured unit, or an erased one that the operator confirmed.
  Yes,
  // Another unit: refused, and told so.
  Other,
  // An erased unit that the operator did not confirm.
  NotConfirmed,
  // Its MAC address could not be read.
  MacUnread,
};

// Reads the unit's MAC address and judges it with the identity that the
// link just read (Instring).  Writes nothing to the unit.
OwnUnit checkOwnUnit(core::Program& p);

// Tells that another unit than the one being updated answered and disables
// Prgm Flash.  Once a flash step reached the captured unit, the operator
// puts it back; before, this program has nothing to do with the other
// unit.  (Exit's lock goes only to the unit that answers with the captured
// identity, whatever budlink reaches.)
void refuseOtherUnit(core::Program& p);

// The title of the box that asks whether an erased unit is the one being
// updated.
inline constexpr std::string_view kConfirmUnitTitle = "Confirm the unit";

}  // namespace gw::unit
