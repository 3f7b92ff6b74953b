// The unit that the end-to-end runs update, held to one set of rules by
// the update walks, the command-line runs and the fault matrix: who it is
// (gateway-sim's options for it), what "as before" and "updated" mean for
// what it holds, and a program killed as soon as its factory step reached
// the unit.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/sim_unit.h"

namespace gw::test {

using State = std::map<std::string, std::string>;

struct UnitProfile {
  const char* serial = "7654321";
  const char* mac = "3C:4D:5E";
  bool locked = true;
  const char* userIdn = "Bench 7 gateway";  // nullptr: never set
  const char* firmwareDate = "100312";
  const char* revision = "00.02";

  // gateway-sim's options for this unit, each reboot `rebootSeconds` long.
  std::vector<std::string> simOptions(const std::string& rebootSeconds) const;
};

// The keys of `expected` whose values `now` does not hold, with both
// values; empty when it holds them all.  `alsoFine` names another value a
// key may hold.
std::string differences(const State& now, const State& expected,
                        const State& alsoFine = {});

// What keeps `now` from being the unit as it was (`before`): its settings,
// live and saved, and its flash; the boot area may hold the release's own
// boot image, which is no loss.  Empty when it is as it was.
std::string notAsBefore(const State& now, const State& before,
                        const std::string& releaseFolder);

// What keeps `now` from being the unit of `before` updated from the
// release in `releaseFolder`: the release's areas, date, revision and web
// pages, and every setting as before, live and saved, but the calibration
// date, which the update sets (to `dayBefore`, or today past midnight).
// Empty when it is.
std::string notUpdated(const State& now, const State& before,
                       const std::string& releaseFolder,
                       const std::string& dayBefore);

// Waits for `program`'s factory step to reach `unit`, then kills the
// program with SIGKILL, and waits for the unit to end the program's links
// (after it has taken all the program sent).  The unit's user program step
// must keep the program waiting; a program that ended on its own, or a
// unit that was not erased, fails the test.
void killAfterTheFactoryStep(SimUnit& unit, pid_t program);

}  // namespace gw::test
