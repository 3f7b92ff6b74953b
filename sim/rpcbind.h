// The unit's programs registered with the system's rpcbind, for a unit
// that serves no portmapper of its own (--use-rpcbind).
#pragma once

#include <cstdint>

namespace gw::sim {

class Rpcbind {
 public:
  ~Rpcbind() { withdraw(); }
  // Registers the core channel and the configuration service at these
  // ports; once until withdrawn.
  void announce(std::uint16_t corePort, std::uint16_t configPort);
  void withdraw();

 private:
  bool registered_ = false;
};

}  // namespace gw::sim
