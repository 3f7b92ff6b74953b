#include "vxi11/handle_table.h"

#include <limits>

namespace vxi11 {

std::int32_t HandleTable::add(const Link& link) {
  // Handles keep counting across connections, so a stale handle from an
  // earlier connection does not reach a new link by accident.
  while (next_ <= 0 || links_.count(next_) != 0)
    next_ = next_ == std::numeric_limits<std::int32_t>::max() || next_ <= 0
                ? 1
                : next_ + 1;
  const std::int32_t handle = next_;
  next_ = handle == std::numeric_limits<std::int32_t>::max() ? 1 : handle + 1;
  links_[handle] = link;
  return handle;
}

const HandleTable::Link* HandleTable::find(std::int32_t handle) const {
  const auto it = links_.find(handle);
  return it == links_.end() ? nullptr : &it->second;
}

bool HandleTable::remove(std::int32_t handle) {
  return links_.erase(handle) != 0;
}

std::vector<std::int32_t> HandleTable::handles() const {
  std::vector<std::int32_t> out;
  for (const auto& entry : links_) out.push_back(entry.first);
  return out;
}

}  // namespace vxi11
