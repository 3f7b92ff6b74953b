// What restore takes from the record and what it checks before it writes:
// the recorded update must be whole and of this model, and the unit that
// answers must be that update's unit, or an erased one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/history.h"
#include "console/outcome.h"
#include "core/program.h"

namespace gw::console {

// Why the recorded update can't be restored; nothing when it can.
std::optional<Outcome> refuseRecorded(const HistoryEntry& e);

// The flash started and did not reach "programmed": restore programs the
// flash again before it writes the identity back.
bool resumesFlash(const record::RecordedUpdate& u);

// Loads the update into the program as the first link would have left it
// after the flash (or, for a flash that did not finish, after the first
// flash step reached the unit), so the handlers go on from there.
void loadRecorded(core::Program& p, const HistoryEntry& e);

// What the factory code image leaves on a unit in place of its identity.
inline constexpr std::string_view kErasedSerial = "0000000";
inline constexpr std::string_view kErasedMac = "00:00:00";

// The unit that answers, by its serial number field and its MAC address,
// each either the recorded one or the erased one.
enum class UnitMatch { Recorded, Erased, PartlyRestored, Other };
UnitMatch matchUnit(const core::CapturedUnit& recorded,
                    const std::string& identity, const std::string& mac);

// A unit whose serial number field or MAC address is the erased one.
bool looksErased(const std::string& identity, const std::string& mac);

// "serial 7654321, MAC 3C:4D:5E, user identity "Bench 7", lock 1"
std::string describeUnit(const core::CapturedUnit& unit);

}  // namespace gw::console
