/*
 * Turns a unit's profile into simulator options, and cuts an update short at a repeatable point: a
 * changed factory area CRC in the unit's state triggers the kill, and the child's wait status
 * shows whether the kill ended it.
 */
#include "tests/lan/unit_under_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include "tests/support/poll.h"
#include "tests/support/process.h"

namespace gw::test {

std::vector<std::string> UnitProfile::simOptions(
    const std::string& rebootSeconds) const {
  std::vector<std::string> o = {"--reboot-seconds",
                                rebootSeconds,
                                "--serial",
                                serial,
                                "--mac",
                                mac,
                                "--revision",
                                revision,
                                "--firmware-date",
                                firmwareDate,
                                "--lock",
                                locked ? "1" : "0",
                                "--cal-date",
                                "2009-05-01"};
  // A null identity leaves the option out, so the unit starts with none set.
  if (userIdn) o.insert(o.end(), {"--user-idn", userIdn});
  return o;
}

void killAfterTheFactoryStep(SimUnit& unit, pid_t program) {
  // kill() with 0 or -1 would signal a whole group of processes.
  ASSERT_GT(program, 0);
  const std::string factoryBefore = unit.stateValue("area_program0_crc");
  // The result is asserted only after the kill and waitpid, so a timeout leaves no program
  // running.
  const bool programmed = pollUntil(
      [&] {
        return unit.stateValue("area_program0_crc") != factoryBefore ||
               reap(program).has_value();
      },
      std::chrono::seconds(60));
  ::kill(program, SIGKILL);
  int status = 0;
  // A child already reaped in the poll makes waitpid return -1.
  ASSERT_EQ(::waitpid(program, &status, 0), program)
      << "the program ended on its own before the kill";
  ASSERT_TRUE(programmed);
  // A program that exited between the last poll and the kill still satisfies waitpid; only its
  // status tells.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << describeEnd(status);
  ASSERT_EQ(unit.stateValue("serial"), "0000000") << "nothing was erased";
  // What the program had sent before it died is taken by the unit before
  // it sees the connection close: once its links are gone, what it holds
  // no longer changes.
  ASSERT_TRUE(pollUntil([&] { return unit.stateValue("links") == "0"; },
                        std::chrono::seconds(10)))
      << "the unit still holds the killed program's links";
}

}  // namespace gw::test
