// What the core channel shows in the state file: the bus behind it, the
// links to it that hold locks, enabled service requests or waiting calls,
// and the interrupt channels.
#include <arpa/inet.h>

#include <set>
#include <sstream>

#include "sim/bus/bus_state.h"
#include "sim/services/core_service.h"

namespace gw::sim::services {
namespace {

std::string peerText(std::uint32_t address, std::uint16_t port) {
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a, text, sizeof text);
  return std::string(text) + ":" + std::to_string(port);
}

}  // namespace

std::string CoreService::stateText() const {
  std::set<int> waiting;
  for (const auto& [id, w] : waits_.all())
    if (w.lid >= 0) waiting.insert(w.lid);
  std::ostringstream locked, srq, waits;
  for (const auto& [lid, link] : links_.all()) {
    const std::string entry = std::to_string(lid) + ":" + link.device;
    if (link.locked) locked << (locked.tellp() > 0 ? " " : "") << entry;
    if (link.srqEnabled) srq << (srq.tellp() > 0 ? " " : "") << entry;
    if (waiting.count(lid)) waits << (waits.tellp() > 0 ? " " : "") << entry;
  }
  std::ostringstream intr;
  for (const auto& [connection, channel] : intr_) {
    if (intr.tellp() > 0) intr << " ";
    intr << peerText(channel.address, channel.port);
    if (!channel.up) intr << "(connecting)";
  }
  return bus::stateText(bus_) + "locked_links=" + locked.str() + "\n" +
         "srq_links=" + srq.str() + "\n" + "waiting_links=" + waits.str() +
         "\n" + "intr_channels=" + intr.str() + "\n";
}

}  // namespace gw::sim::services
