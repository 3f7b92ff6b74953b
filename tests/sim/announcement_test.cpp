// gateway-sim's one line on standard output: where it listens, as its ready
// file says, and which unit it is, as its options made it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/poll.h"
#include "tests/support/sim_unit.h"

namespace gw::test {
namespace {

struct AnnouncedUnit {
  const char* name;
  std::vector<std::string> options;
  std::string identity;  // the line's end
};

void PrintTo(const AnnouncedUnit& row, std::ostream* out) { *out << row.name; }

class SimAnnouncement : public testing::TestWithParam<AnnouncedUnit> {};

TEST_P(SimAnnouncement, IsOneLineWithItsPortsAndIdentity) {
  const AnnouncedUnit& c = GetParam();
  SimUnit sim(c.options);
  ASSERT_TRUE(sim.ready());
  const std::string expected =
      "gateway-sim: listening on 127.0.0.1, portmapper port " +
      std::to_string(sim.portmapPort()) + ", core port " +
      std::to_string(sim.corePort()) + ", configuration port " +
      std::to_string(sim.configPort()) + "; " + c.identity + "\n";
  // The unit runs on: the line is there only if it was flushed.
  EXPECT_TRUE(pollUntil([&] { return sim.output() == expected; },
                        std::chrono::seconds(5)))
      << "output: " << sim.output() << "expected: " << expected;
  EXPECT_TRUE(sim.running());
}

INSTANTIATE_TEST_SUITE_P(
    Units, SimAnnouncement,
    testing::Values(
        AnnouncedUnit{
            "Defaults", {}, "serial 1234567, MAC 0A:1B:2C, firmware 100312"},
        AnnouncedUnit{"Given",
                      {"--serial", "7654321", "--mac", "3c:4d:5e",
                       "--firmware-date", "100825"},
                      "serial 7654321, MAC 3C:4D:5E, firmware 100825"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
