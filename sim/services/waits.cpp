/*
 * Keeps waiting calls in a map under rising ids, so walking it in where() gives the oldest first.
 */
#include "sim/services/waits.h"

namespace gw::sim::services {

rpc::WaitId Waits::add(Wait wait) {
  const rpc::WaitId id = next_++;
  waits_[id] = std::move(wait);
  return id;
}

std::optional<Waits::Wait> Waits::take(rpc::WaitId id) {
  const auto it = waits_.find(id);
  if (it == waits_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the map's entry.
  Wait wait = std::move(it->second);
  waits_.erase(it);
  return wait;
}

std::vector<rpc::WaitId> Waits::where(
    const std::function<bool(const Wait&)>& match) const {
  std::vector<rpc::WaitId> ids;
  for (const auto& [id, wait] : waits_)
    if (match(wait)) ids.push_back(id);
  return ids;
}

}  // namespace gw::sim::services
