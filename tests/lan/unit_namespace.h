// The unit's network namespace on the LAN that run_in_lan.sh makes for a
// run and names in GW_LAN_UNIT_NS, and a spare one (GW_LAN_SPARE_NS) where
// another unit can take the reset address, as when an operator swaps units
// on the bench.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/process.h"

namespace gw::test {

inline std::string envOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Empty outside such a run.
inline std::string unitNamespace() { return envOrEmpty("GW_LAN_UNIT_NS"); }
inline std::string spareNamespace() { return envOrEmpty("GW_LAN_SPARE_NS"); }

// Which of the two namespaces answers at the reset address.  The tests run
// on the LAN's PC; its neighbour cache is emptied at each swap, as a PC
// finds the new unit once the old entry has failed.
class UnitSwap {
 public:
  UnitSwap() = default;
  UnitSwap(const UnitSwap&) = delete;
  UnitSwap& operator=(const UnitSwap&) = delete;
  // The unit's namespace answers again for the tests that follow, however
  // this one ended.
  ~UnitSwap() {
    if (swapped_) toUnit();
  }

  bool possible() const {
    return !unitNamespace().empty() && !spareNamespace().empty();
  }
  // The unit's namespace leaves the LAN; the spare one takes the address,
  // and only it, so that it answers a search from there.
  bool toSpare() {
    swapped_ = true;
    return ip(unitNamespace(), {"link", "set", "eth0", "down"}) &&
           ip(spareNamespace(), {"addr", "flush", "dev", "eth0"}) &&
           ip(spareNamespace(), {"addr", "add", "192.168.0.254/24", "broadcast",
                                 "192.168.0.255", "dev", "eth0"}) &&
           ip(spareNamespace(), {"link", "set", "eth0", "up"}) && flush();
  }
  // The unit's namespace is back, the spare one off the LAN.
  bool toUnit() {
    swapped_ = false;
    return ip(spareNamespace(), {"link", "set", "eth0", "down"}) &&
           ip(unitNamespace(), {"link", "set", "eth0", "up"}) && flush();
  }

 private:
  static bool ip(const std::string& ns, std::vector<std::string> args) {
    args.insert(args.begin(), {"ip", "-n", ns});
    return runCommand(args) == 0;
  }
  static bool flush() {
    return runCommand({"ip", "neigh", "flush", "dev", "eth0"}) == 0;
  }

  bool swapped_ = false;
};

}  // namespace gw::test
