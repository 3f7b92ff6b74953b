// Writes back to a reprogrammed unit what the reflash erased: revision,
// serial number, MAC address, user identity, calibration date and lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/program.h"

namespace gw::update {

// True when every step succeeded.
bool RestoreIdentity(core::Program& p);

// The calibration date as "CAL:DATE " writes it: the computer's date on
// the day of the update, yyyy-mm-dd.
std::string CalibrationDate(const core::Date& d);

// The revision written back: the two characters before the first "." at
// the identity's third character or later, that ".", then the release's
// minor revision.  None when there is no such ".".
std::optional<std::string> RevisionText(std::string_view oldIdn);

// What the progress window says when the identity holds no revision; one
// line of the five that the window shows.
inline constexpr std::string_view kNoRevisionNote =
    "Revision level not updated: no revision in the old IDN";

}  // namespace gw::update
