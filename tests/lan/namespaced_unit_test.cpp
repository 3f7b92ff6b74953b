// The fixture's unit inside a network namespace: `ip netns exec` runs the
// unit in its own place, so the end the fixture sees is the unit's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/lan/unit_namespace.h"
#include "tests/support/sim_unit.h"

namespace gw::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class NamespacedUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    place_ = {unitNamespace(), "192.168.0.254"};
    if (place_.netns.empty())
      GTEST_SKIP() << "needs the namespaced LAN (run through run_in_lan.sh)";
  }
  SimUnit::Report into() {
    return [this](const std::string& fault) { faults_.push_back(fault); };
  }

  SimPlace place_;
  std::vector<std::string> faults_;
};

TEST_F(NamespacedUnit, EndsCleanlyWhenStopped) {
  {
    SimUnit unit({}, place_, into());
    ASSERT_TRUE(unit.ready());
    EXPECT_EQ(unit.portmapPort(), 111);
    EXPECT_TRUE(unit.stop());
  }
  EXPECT_THAT(faults_, IsEmpty());
}

TEST_F(NamespacedUnit, ItsDeathIsReportedAsItsOwn) {
  {
    SimUnit unit({}, place_, into());
    ASSERT_TRUE(unit.ready());
    ASSERT_GT(unit.pid(), 1);
    ASSERT_EQ(::kill(unit.pid(), SIGABRT), 0);
  }
  EXPECT_THAT(faults_, ElementsAre(HasSubstr("was killed by signal 6")));
}

TEST_F(NamespacedUnit, AMissingNamespaceIsAUnitThatNeverStarted) {
  SimUnit unit({}, {"gw-no-such-namespace", "192.168.0.254"}, into());
  EXPECT_FALSE(unit.ready());
  EXPECT_THAT(faults_, ElementsAre(HasSubstr("before it was ready")));
}

}  // namespace
}  // namespace gw::test
