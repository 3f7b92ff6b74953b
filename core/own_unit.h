// Whose identity may be written to the unit that answers: the one decision
// that every link that writes an identity, the offer of a recorded update,
// update, restore and Exit's lock ask, between the flash and "verified".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/update_record.h"

namespace gw::core {

// What the factory code image leaves on a unit in place of its identity.
// No unit carries them in service.
inline constexpr std::string_view kErasedSerial = "0000000";
inline constexpr std::string_view kErasedMac = "00:00:00";

// The serial number as the first link takes it from an identity and the
// restore writes it back: the seven characters before the third comma (a
// shorter third field as it stands, less the blank after the comma before
// it).  Nothing when the identity has fewer than three commas.
std::optional<std::string> takenSerial(std::string_view identity);

// The unit that answers, by its serial number and MAC text, against the
// ones captured from the unit of an update.
enum class UnitMatch {
  // Both are the captured ones.
  Captured,
  // One is the captured one, the other erased: a restore that did not
  // finish on the captured unit.
  PartlyRestored,
  // Both erased: the captured unit after its reflash, or any other erased
  // unit; only the operator can tell them apart.
  Erased,
  // Anything else, another maker or model included.
  Other,
  // Its MAC could not be read, and its serial number alone does not make
  // it another unit.
  Unread,
};

// `mac`: nothing when it could not be read.  A serial number that is
// neither the captured one nor erased makes another unit, whatever the MAC.
UnitMatch matchUnit(const CapturedUnit& captured, std::string_view identity,
                    const std::optional<std::string>& mac);

// False for a capture of an erased unit: its values are no identity, and
// match every erased unit.
bool holdsIdentity(const CapturedUnit& unit);

// A unit whose serial number or MAC text is the erased one.
bool looksErased(std::string_view identity, std::string_view mac);

// What the unit at the address shows.
struct ShownUnit {
  std::string identity;
  std::optional<std::string> mac;  // nothing when it could not be read
};

// This run's own unit: what its first link captured (or the recorded
// update it took on), under its id in the record (empty: none).
struct RunUnit {
  CapturedUnit unit;
  std::string recordId;
};

enum class Whose {
  // This run's unit.
  ThisRun,
  // One unfinished update of the record, by its serial number and MAC.
  Recorded,
  // An erased unit that more than one known identity may be, or one
  // recorded identity that an erased unit may or may not be: only the
  // label on the unit can tell.
  Choice,
  // No known identity: an ordinary unit, or an erased one nobody recorded.
  None,
  // Another unit than this run's: nothing of this run goes to it.
  Other,
  // Its MAC could not be read and its serial number does not tell.
  Unread,
};

struct UnitDecision {
  Whose whose = Whose::None;
  // How the unit shows the identity decided on (ThisRun, Recorded).
  UnitMatch match = UnitMatch::Other;
  // Recorded: the one.  Choice: every candidate, this run's first, then the
  // record's newest first; `thisRun` marks this run's own.
  std::vector<UnfinishedUpdate> candidates;
};

// `recorded`: the record's unfinished updates, in the order they began.
UnitDecision whichUnit(const ShownUnit& shown,
                       const std::optional<RunUnit>& thisRun,
                       const std::vector<UnfinishedUpdate>& recorded);

// "serial 7654321, MAC 3C:4D:5E, user identity "Bench 7", calibration
// lock 1"
std::string describeUnit(const CapturedUnit& unit);
// "this update", or "update 20261216-101530-4242, begun ..."
std::string updateName(const UnfinishedUpdate& u);

}  // namespace gw::core
