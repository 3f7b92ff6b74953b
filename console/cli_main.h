// gateway-update-cli's program: its command line read, the library, the
// clock and the update record put together, and the command run.  A test
// program hands it seams of its own (a library that numbers its calls, a
// clock whose pauses pass at once); the installed program hands it none.
#pragma once

#include <functional>
#include <memory>

#include "core/clock.h"
#include "core/instrument_library.h"

namespace gw::console {

struct CliSeams {
  // Wraps the library the handlers call: the wrapper sees every call they
  // make, interrupted ones included, in their order.
  std::function<std::unique_ptr<core::InstrumentLibrary>(
      core::InstrumentLibrary& inner)>
      wrapLibrary;
  // The clock instead of the system's.
  std::function<std::unique_ptr<core::Clock>()> makeClock;
};

// The whole program; returns its exit status.
int cliMain(int argc, char** argv, const CliSeams& seams = {});

}  // namespace gw::console
