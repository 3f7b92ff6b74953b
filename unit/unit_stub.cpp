#include "unit/find_server.h"
#include "unit/firmware_date.h"
#include "unit/link_click.h"

namespace gw::unit {

// Placeholders until the link issue lands.
void FindServerClick(app::Program&) {}
void LinkClick(app::Program&) {}
void CheckFirmwareDate(app::Program&) {}

}  // namespace gw::unit
