// The library's settings: built-in defaults that only tests and tools
// change, through vxi11_set_test_options.
#pragma once

#include <cstdint>
#include <string>

#include "vxi11/vxi11.h"

namespace vxi11 {

struct Options {
  std::uint16_t portmapperPort = 111;
  int discoveryMs = 800;
  int ioTimeoutMs = 3000;
  int connectTimeoutMs = 2000;
  std::string discoveryTarget;  // empty: broadcast

  // Each RPC waits for the unit's own I/O time-out plus this margin, so the
  // unit can report a time-out of its own before ours fires.
  static constexpr int kRpcMarginMs = VXI11_CALL_MARGIN_MS;
  // What a transfer's bound grows by for each chunk it sends.
  static constexpr int kChunkMs = VXI11_CHUNK_MS;
  int rpcTimeoutMs() const { return ioTimeoutMs + kRpcMarginMs; }
  // The step that ends a transfer: the unit programs before it answers.
  static constexpr int kProgramIoTimes = VXI11_PROGRAM_IO_TIMES;
  int programRpcMs() const {
    return kProgramIoTimes * ioTimeoutMs + kRpcMarginMs;
  }
  // The bound of every call but discovery and the transfers.
  int callBoundMs() const { return connectTimeoutMs + rpcTimeoutMs(); }
};

}  // namespace vxi11
