// The unit's network namespace on the LAN that run_in_lan.sh makes for a
// run and names in GW_LAN_UNIT_NS.
#pragma once

#include <cstdlib>
#include <string>

namespace gw::test {

// Empty outside such a run.
inline std::string unitNamespace() {
  const char* ns = std::getenv("GW_LAN_UNIT_NS");
  return ns == nullptr ? std::string() : std::string(ns);
}

}  // namespace gw::test
