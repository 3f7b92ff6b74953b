// "Prgm  Flash": programs the unit's flash from the release images and, on
// request, its web pages, then makes it save and reboot.
#pragma once

#include <string_view>

#include "core/program.h"

namespace gw::update {

void ProgramFlash(core::Program& p);

// The titles of its two message boxes, by which a view that answers them
// from elsewhere (the console's flags) tells them apart.
inline constexpr std::string_view kWarningTitle = "WARNING!";
inline constexpr std::string_view kWebPagesTitle =
    "Replace Webserver HTML Pages";

}  // namespace gw::update
