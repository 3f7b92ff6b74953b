// gateway-update-cli-held: the real gateway-update-cli, for harnesses that
// interrupt an update at a chosen library call.  Its seams, from the
// environment:
//   GW_CALL_TRACE=FILE   one line per library call appended to FILE:
//                        index, operation, the argument that tells calls
//                        apart, status (tab-separated)
//   GW_HOLD_AT=N:before|N:after[,...], GW_HOLD_DIR=DIR
//                        at call N, writes DIR/held ("N before|after OP")
//                        and waits for DIR/go, which it removes, before it
//                        goes on
// and a clock whose pauses pass at once.  Not installed.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "console/cli_main.h"
#include "tests/lan/held_library.h"
#include "tests/lan/resting_clock.h"

namespace {

std::string fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  gw::test::HoldPlan holds;
  const std::string at = fromEnvironment("GW_HOLD_AT");
  if (!at.empty()) {
    holds.folder = fromEnvironment("GW_HOLD_DIR");
    if (!gw::test::parseHoldPlan(at, holds) || holds.folder.empty()) {
      std::cerr << "gateway-update-cli-held: GW_HOLD_AT=N:before|N:after[,...]"
                   " with GW_HOLD_DIR\n";
      return 2;
    }
  }
  const std::string traceFile = fromEnvironment("GW_CALL_TRACE");
  gw::console::CliSeams seams;
  seams.wrapLibrary = [&](gw::core::InstrumentLibrary& inner) {
    return std::make_unique<gw::test::HeldLibrary>(inner, traceFile, holds);
  };
  seams.makeClock = [] { return std::make_unique<gw::test::RestingClock>(); };
  return gw::console::cliMain(argc, argv, seams);
}
