// "Find Server": asks the library for the VXI-11 servers on the LAN and
// fills the server box.
#pragma once

#include <string>
#include <vector>

#include "core/program.h"

namespace gw::unit {

// The error line of a search that found no server.
inline constexpr const char* kNoServersFound = "No Servers found";

// How a search ended.
struct FindOutcome {
  enum class Kind {
    // The search failed (-1, or a result it can't hold).
    Failed,
    // It answered, and found none.
    NoneFound,
    // It found servers: the list holds them now.
    Found,
  };
  Kind kind = Kind::Failed;
  // The names found, in the list's order.
  std::vector<std::string> servers;
};

FindOutcome FindServerClick(core::Program& p);

}  // namespace gw::unit
