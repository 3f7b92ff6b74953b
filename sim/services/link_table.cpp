/*
 * Turns device names into targets and keeps the open links with their owners and locks. A target
 * from resolveDevice goes to add, and lockedAgainst compares targets with those of locked links.
 * The table only reports conflicts: waiting, and resuming calls after a release, is up to the
 * caller.
 */
#include "sim/services/link_table.h"

#include <charconv>
#include <string_view>

#include "vxi11/vxi11.h"

namespace gw::sim::services {
namespace {

constexpr std::string_view kInterface = "gpib0";

// The whole text has to be a number in range: an empty text, 5x and -1 all fail, so a client
// cannot type the -1 that marks an absent secondary address.
std::optional<int> busNumber(std::string_view text) {
  int value = -1;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > bus::kMaxAddress)
    return std::nullopt;
  return value;
}

}  // namespace

Resolved resolveDevice(const std::string& device,
                       const std::string& interfaceName,
                       const std::map<bus::Address, bus::Instrument>& bus) {
  if (device == "inst0" || device == interfaceName)
    return {Target{Target::Kind::Gateway, {}}, 0};
  if (device == kInterface) return {Target{Target::Kind::Interface, {}}, 0};
  const std::string_view name = device;
  if (name.substr(0, kInterface.size() + 1) != "gpib0,")
    return {std::nullopt, VXI11_INVALID_ADDRESS};
  std::string_view numbers = name.substr(kInterface.size() + 1);
  const std::size_t comma = numbers.find(',');
  const auto primary = busNumber(numbers.substr(0, comma));
  // Thus gpib0,5 gives 5 and -1, and gpib0,5,2 gives 5 and 2. In gpib0,5,2,1 the rest 2,1 is no
  // number, and the name is refused.
  std::optional<int> secondary = -1;
  if (comma != std::string_view::npos)
    secondary = busNumber(numbers.substr(comma + 1));
  if (!primary || !secondary) return {std::nullopt, VXI11_INVALID_ADDRESS};
  const bus::Address address{*primary, *secondary};
  if (bus.count(address) == 0)
    return {std::nullopt, VXI11_DEVICE_NOT_ACCESSIBLE};
  return {Target{Target::Kind::Instrument, address}, 0};
}

std::optional<int> LinkTable::add(std::uint64_t connection, std::string device,
                                  Target target) {
  if (full()) return std::nullopt;
  while (links_.count(next_)) ++next_;
  // next_ moves past the id given, so a link erased now does not pass its number to the very next
  // one.
  const int lid = next_++;
  Link& link = links_[lid];
  link.connection = connection;
  link.device = std::move(device);
  link.target = target;
  return lid;
}

Link* LinkTable::find(int lid) {
  const auto it = links_.find(lid);
  return it == links_.end() ? nullptr : &it->second;
}

Link* LinkTable::own(int lid, std::uint64_t connection) {
  Link* link = find(lid);
  return link != nullptr && link->connection == connection ? link : nullptr;
}

bool LinkTable::eraseConnection(std::uint64_t connection) {
  bool locks = false;
  std::erase_if(links_, [&](const auto& e) {
    if (e.second.connection != connection) return false;
    locks = locks || e.second.locked;
    return true;
  });
  return locks;
}

bool LinkTable::lockedAgainst(const Target& target, int lid) const {
  using Kind = Target::Kind;
  // A lock on gpib0,5 blocks gpib0,5 and gpib0 but not gpib0,6; one on gpib0 blocks the interface
  // and each instrument.
  for (const auto& [id, link] : links_) {
    if (id == lid || !link.locked) continue;
    const Kind held = link.target.kind;
    if (held == Kind::Interface && target.kind != Kind::Gateway) return true;
    if (held == Kind::Instrument &&
        (target.kind == Kind::Interface || link.target == target))
      return true;
  }
  return false;
}

}  // namespace gw::sim::services
