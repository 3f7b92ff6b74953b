// The unit that the end-to-end runs update, held to one set of rules by
// the update walks, the command-line runs and the fault matrix: who it is
// (gateway-sim's options for it), what "as before" and "updated" mean for
// what it holds (unit_rules.h), and a program killed as soon as its
// factory step reached the unit.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/lan/unit_rules.h"
#include "tests/support/sim_unit.h"

namespace gw::test {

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

// Waits for `program`'s factory step to reach `unit`, then kills the
// program with SIGKILL, and waits for the unit to end the program's links
// (after it has taken all the program sent).  The unit's user program step
// must keep the program waiting; a program that ended on its own, or a
// unit that was not erased, fails the test.
void killAfterTheFactoryStep(SimUnit& unit, pid_t program);

}  // namespace gw::test
