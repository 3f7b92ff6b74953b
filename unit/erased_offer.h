// A first link that meets an erased unit: the update record's unfinished
// updates that may be this unit's are offered, newest first, so the
// window can finish an update whose program run was lost.
#pragma once

#include <string_view>
#include <vector>

#include "core/program.h"
#include "core/update_record.h"
#include "unit/link_outcome.h"

namespace gw::unit {

// The record's unfinished updates that the unit now linked (OldIDN and
// macaddr as the first link read them) may belong to, newest first: those
// of this model whose serial number and MAC address are each the unit's
// or erased.
std::vector<core::UnfinishedUpdate> offeredUpdates(core::Program& p);

// Offers them one box each; Yes takes that update on.  None taken: says
// the unit's identity was erased and nothing is known of it, and writes
// nothing.
LinkOutcome offerRecordedUpdates(core::Program& p);

// Puts an update of the record into the program as its first link left
// it, its flash reached: programmed, or to be programmed again.  Its
// stages go on in the record under its own id.
void takeOnRecorded(core::Program& p, const core::UnfinishedUpdate& u);

// The title of the box that offers an update of the record.
inline constexpr std::string_view kOfferTitle = "Finish an interrupted update";

}  // namespace gw::unit
