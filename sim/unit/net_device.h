// The unit's own Ethernet interface, when gateway-sim is given one
// (--net-device): a reboot takes it off the link, and it comes back with a
// hardware address made from the unit's MAC setting, as the hardware does.
#pragma once

#include <string>

#include "sim/unit/settings.h"

namespace gw::sim::unit {

// The locally administered prefix of the unit's hardware address; the
// unit's three MAC bytes follow it.
inline constexpr unsigned char kEtherPrefix[3] = {0x02, 0x52, 0x46};

// Takes the interface down: nothing on the link reaches the unit, and what
// it had learnt of its neighbours is forgotten.
bool netDeviceDown(const std::string& device, std::string& error);

// Sets the interface's hardware address from `mac` and brings it up.
bool netDeviceUp(const std::string& device, const MacBytes& mac,
                 std::string& error);

}  // namespace gw::sim::unit
