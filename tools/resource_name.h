// Host names for the vxi11 tool: a bare name or address, or a VISA-style
// resource "TCPIP[n]::host[::device]::INSTR".
#pragma once

#include <optional>
#include <string>

namespace gw::tools {

struct Resource {
  std::string host;
  std::string device = "inst0";
};

// Nothing for a resource string that is not well formed.
std::optional<Resource> parseResource(const std::string& text);

}  // namespace gw::tools
