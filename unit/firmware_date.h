// Takes the serial number and firmware date out of the identity captured on
// the first link, judges the date against the release and offers
// programming.
#pragma once

#include "app/program.h"

namespace gw::unit {

void CheckFirmwareDate(app::Program& p);

}  // namespace gw::unit
