// The gateway's GPIB bus through device_docmd on a link to its interface
// ("gpib0"): interface clear, remote enable, command bytes under ATN, bus
// status, the gateway's bus address, passing control, and finding the
// listeners from those.
#pragma once

#include <cstdint>
#include <vector>

#include "vxi11/call_budget.h"
#include "vxi11/link.h"

namespace vxi11::bus {

int ifc(Link& bus, const CallBudget& budget);
int ren(Link& bus, bool on, const CallBudget& budget);
int command(Link& bus, const std::vector<std::uint8_t>& bytes,
            const CallBudget& budget);
int status(Link& bus, std::int32_t which, std::int32_t& value,
           const CallBudget& budget);
int address(Link& bus, std::int32_t address, const CallBudget& budget);
int passControl(Link& bus, std::int32_t address, const CallBudget& budget);
// Each primary address but the gateway's own, addressed to listen after
// an unlisten, and the NDAC line read: a device that listens holds it.
int findListeners(Link& bus, std::vector<std::int32_t>& found,
                  const CallBudget& budget);

}  // namespace vxi11::bus
