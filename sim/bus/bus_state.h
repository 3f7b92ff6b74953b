// The bus as the state file shows it: its lines, who is addressed, and
// each instrument's status.
#pragma once

#include <string>

#include "sim/bus/bus.h"

namespace gw::sim::bus {

// key=value lines; an instrument's keys name its address, "instrument_22_"
// or "instrument_5_2_".
std::string stateText(const Bus& bus);

}  // namespace gw::sim::bus
