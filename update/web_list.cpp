/*
 * Joins page names with colons and ends with a NUL: a:b for two.
 */
#include "update/web_list.h"

#include <algorithm>

namespace gw::update {

std::string WebPageList(
    const std::array<std::string, core::kWebFileSlots>& files,
    std::int16_t count) {
  // A count of -1 gives 0; one beyond the slots is capped.
  const std::size_t used = std::min<std::size_t>(
      count < 0 ? 0 : static_cast<std::size_t>(count), files.size());
  std::string list;
  for (std::size_t i = 0; i < used; ++i) {
    if (i != 0) list += ':';
    list += files[i];
  }
  list += '\0';
  return list;
}

}  // namespace gw::update
