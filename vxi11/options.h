// The library's settings: built-in defaults that only tests and tools
// change, through vxi11_set_test_options.
#pragma once

#include <cstdint>
#include <string>

namespace vxi11 {

struct Options {
  std::uint16_t portmapperPort = 111;
  int discoveryMs = 800;
  int ioTimeoutMs = 3000;
  int connectTimeoutMs = 2000;
  std::string discoveryTarget;  // empty: broadcast

  // Each RPC waits for the unit's own I/O time-out plus this margin, so the
  // unit can report a time-out of its own before ours fires.
  static constexpr int kRpcMarginMs = 1000;
  int rpcTimeoutMs() const { return ioTimeoutMs + kRpcMarginMs; }
};

}  // namespace vxi11
