/*
 * Writes a snapshot of the bus as text, the shared lines first and then a block for each
 * instrument in address order. It works through const accessors only, so taking a snapshot neither
 * clears a service request nor marks a response as read.
 */
#include "sim/bus/bus_state.h"

#include <sstream>

namespace gw::sim::bus {
namespace {

std::string keyOf(const Address& a) {
  // The comma of Address::text() becomes an underscore here, so 5,2 gives "instrument_5_2_".
  std::string key = "instrument_" + std::to_string(a.primary);
  if (a.secondary >= 0) key += "_" + std::to_string(a.secondary);
  return key + "_";
}

}  // namespace

std::string stateText(const Bus& bus) {
  std::ostringstream out;
  out << "bus_address=" << bus.address() << "\n"
      << "bus_ren=" << bus.ren() << "\n"
      << "bus_atn=" << bus.atn() << "\n"
      << "bus_in_charge=" << bus.inCharge() << "\n"
      << "bus_srq=" << bus.srq() << "\n"
      << "bus_listeners=";
  // Empty until the first name is out, so the list has no leading blank and an empty list leaves
  // nothing after the '='.
  const char* space = "";
  if (bus.gatewayListens()) {
    out << "gateway";
    space = " ";
  }
  for (const Address& a : bus.listeners()) {
    out << space << a.text();
    space = " ";
  }
  out << "\nbus_talker="
      << (bus.gatewayTalks() ? "gateway"
          : bus.talker()     ? bus.talker()->text()
                             : "")
      << "\ninstruments=";
  space = "";
  for (const auto& [a, i] : bus.instruments()) {
    out << space << a.text();
    space = " ";
  }
  out << "\n";
  for (const auto& [a, i] : bus.instruments()) {
    const std::string key = keyOf(a);
    // The registers are 8-bit and would be streamed as characters; int{} makes them numbers. With
    // a response waiting and SRE 16, stb is 16 + 64 = 80, and it stays 80 after a serial poll
    // while rqs falls to 0.
    out << key << "stb=" << int{i.statusByte()} << "\n"
        << key << "rqs=" << i.requestingService() << "\n"
        << key << "esr=" << int{i.eventStatus()} << "\n"
        << key << "ese=" << int{i.eventEnable()} << "\n"
        << key << "sre=" << int{i.serviceEnable()} << "\n"
        << key << "remote=" << i.remote() << "\n"
        << key << "lockout=" << i.lockout() << "\n"
        << key << "triggers=" << i.triggers() << "\n";
  }
  return out.str();
}

}  // namespace gw::sim::bus
