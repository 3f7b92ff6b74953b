// "Prgm  Flash": programs the unit's flash from the release images and, on
// request, its web pages, then makes it save and reboot.
#pragma once

#include "core/program.h"

namespace gw::update {

void ProgramFlash(core::Program& p);

}  // namespace gw::update
