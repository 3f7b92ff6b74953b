// What the simulated-unit fixture reports of the unit's process: nothing
// for a unit that runs until it is stopped, one fault for each way it can
// die, whether the test looks at the unit again or only tears it down.
#include "tests/support/sim_unit.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

namespace gw::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Takes the reports as a program without GoogleTest would.
SimUnit::Report collectInto(std::vector<std::string>& faults) {
  return [&faults](const std::string& fault) { faults.push_back(fault); };
}

// Signals the unit's own process, and nothing else.
void sendSignal(const SimUnit& unit, int signal) {
  ASSERT_GT(unit.pid(), 1);
  ASSERT_EQ(::kill(unit.pid(), signal), 0);
}

TEST(SimUnitFixture, AUnitThatRunsUntilStoppedReportsNothing) {
  std::vector<std::string> faults;
  {
    SimUnit unit({"--serial", "1111111"}, {}, collectInto(faults));
    ASSERT_TRUE(unit.ready());
    EXPECT_NE(unit.portmapPort(), 0);
    EXPECT_TRUE(unit.waitForState("serial", "1111111"));
    // A restart runs a new unit with the new options.
    ASSERT_TRUE(unit.restart({"--serial", "2222222"}));
    EXPECT_TRUE(unit.waitForState("serial", "2222222"));
    EXPECT_TRUE(unit.stop());
    EXPECT_FALSE(unit.running());
  }
  EXPECT_THAT(faults, IsEmpty());
}

TEST(SimUnitFixture, AUnitThatEndsAtStartUpIsNotReady) {
  std::vector<std::string> faults;
  SimUnit unit({"--lock", "7"}, {}, collectInto(faults));
  EXPECT_FALSE(unit.ready());
  EXPECT_THAT(
      faults,
      ElementsAre(HasSubstr("exited with status 2 before it was ready")));
}

struct Death {
  const char* name;
  int signal;
  const char* says;
};
void PrintTo(const Death& row, std::ostream* out) { *out << row.name; }

class UnitDeath : public ::testing::TestWithParam<Death> {};

TEST_P(UnitDeath, IsReportedOnceAtTheNextLook) {
  std::vector<std::string> faults;
  {
    SimUnit unit({}, {}, collectInto(faults));
    ASSERT_TRUE(unit.ready());
    sendSignal(unit, GetParam().signal);
    // The state never reads so; the wait ends as soon as the end is seen.
    EXPECT_FALSE(unit.waitForState("serial", "no such serial"));
    EXPECT_FALSE(unit.running());
    EXPECT_THAT(faults, ElementsAre(AllOf(HasSubstr(GetParam().says),
                                          HasSubstr("before the test "
                                                    "stopped it"))));
    EXPECT_FALSE(unit.stop());
  }
  EXPECT_EQ(faults.size(), 1u) << "reported again at teardown";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UnitDeath,
    ::testing::Values(
        Death{"Aborted", SIGABRT, "was killed by signal 6 (Aborted)"},
        Death{"Killed", SIGKILL, "was killed by signal 9 (Killed)"},
        // Even a clean end is a fault while the test still needs the unit.
        Death{"EndedUnasked", SIGTERM, "exited with status 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimUnitFixture, ADeathNotLookedAtIsReportedAtTeardown) {
  std::vector<std::string> faults;
  {
    SimUnit unit({}, {}, collectInto(faults));
    ASSERT_TRUE(unit.ready());
    sendSignal(unit, SIGABRT);
  }
  EXPECT_THAT(faults, ElementsAre(HasSubstr("was killed by signal 6")));
}

TEST(SimUnitFixture, ByDefaultAFaultFailsTheRunningTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        SimUnit unit;
        if (unit.pid() > 1) ::kill(unit.pid(), SIGABRT);
      },
      "was killed by signal 6");
}

}  // namespace
}  // namespace gw::test
