// The one way the utility sends a device command: one text line over a
// link, and for a query (any "?") the unit's one-line reply into Instring.
#pragma once

#include <cstdint>
#include <string>

#include "core/program.h"

namespace gw::link {

void SendCommand(core::Program& p, const std::int32_t& linkId,
                 const std::string& command);

}  // namespace gw::link
