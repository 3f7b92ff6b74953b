// A link to a unit that the update record may know: an erased unit, or one
// that shows the serial number of an unfinished update.  The record's
// update that is this unit's is offered to be finished; where an erased
// unit may be one of several, the operator picks by the unit's label.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/program.h"
#include "core/update_record.h"
#include "unit/link_outcome.h"

namespace gw::unit {

// The first link, once the unit's identity is in OldIDN: nothing when the
// record knows nothing of this unit and the first link goes on as for any
// unit (`erasedUnknown` then says the unit is erased and nobody recorded
// it).  Reads the unit's MAC address, writes nothing to the unit until the
// operator has taken an update on.
std::optional<LinkOutcome> linkRecordedUnit(core::Program& p,
                                            const core::RecordedUpdates& rec,
                                            bool& erasedUnknown);

// Puts an update of the record into the program as its first link left
// it, its flash reached: programmed, or to be programmed again.  Its
// stages go on in the record under its own id.
void takeOnRecorded(core::Program& p, const core::UnfinishedUpdate& u);

// What finishing `u` writes: "revision 00.03, serial ..., calibration date
// today".
std::string stillToWrite(const core::UnfinishedUpdate& u);

// The titles of its boxes.
inline constexpr std::string_view kFinishTitle = "Finish an interrupted update";

}  // namespace gw::unit
