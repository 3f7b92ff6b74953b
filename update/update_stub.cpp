#include "update/program_flash.h"
#include "update/restore_identity.h"
#include "update/save_and_reboot.h"

namespace gw::update {

// Placeholders until the update issue lands.
void ProgramFlash(app::Program&) {}
bool RestoreIdentity(app::Program&) { return false; }
bool SaveAndReboot(app::Program&) { return false; }

}  // namespace gw::update
