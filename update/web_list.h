// The web page list as the library takes it: the names joined by ":",
// then one NUL.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/program_state.h"

namespace gw::update {

// The first `count` names of the list; a count beyond the list's slots
// takes them all, and a count of 0 or less none.
std::string WebPageList(
    const std::array<std::string, core::kWebFileSlots>& files,
    std::int16_t count);

}  // namespace gw::update
