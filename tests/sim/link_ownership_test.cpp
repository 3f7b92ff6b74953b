// A link belongs to the connection that made it: another connection that
// names its id, by guess or by accident, gets "invalid link" and changes
// nothing, neither the owner's pending reply nor the link itself.
#include <gtest/gtest.h>

#include <functional>

#include "core_client.h"
#include "tests/support/counts.h"
#include "tests/support/sim_unit.h"

namespace gw::test {
namespace {

struct Trespass {
  const char* name;
  std::function<int(Core& other, int lid)> act;
};
void PrintTo(const Trespass& row, std::ostream* out) { *out << row.name; }

class ForeignLink : public testing::TestWithParam<Trespass> {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.ready()); }
  SimUnit sim;
};

TEST_P(ForeignLink, IsInvalidAndLeavesTheOwnersLinkAsItWas) {
  addCount("bad_requests");
  Core owner(sim.corePort());
  int lid = -1;
  ASSERT_EQ(owner.link("inst0", lid), VXI11_OK);
  ASSERT_EQ(owner.write(lid, "DIAG:IDN?\n"), VXI11_OK);

  // A connection that never linked, and one with a link of its own.
  Core stranger(sim.corePort());
  EXPECT_EQ(GetParam().act(stranger, lid), VXI11_INVALID_LINK);
  Core neighbour(sim.corePort());
  int own = -1;
  ASSERT_EQ(neighbour.link("inst0", own), VXI11_OK);
  ASSERT_NE(own, lid);
  EXPECT_EQ(GetParam().act(neighbour, lid), VXI11_INVALID_LINK);

  // The owner reads the reply it asked for, whole, and goes on linked.
  std::string reply;
  int reason = 0;
  EXPECT_EQ(owner.read(lid, 1000, reply, reason), VXI11_OK);
  expectNothingLost(
      reply == "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.03.12\n",
      "the owner's pending reply, read as \"" + reply + "\"");
  EXPECT_EQ(owner.query(lid, "CAL:LOCK?"), "0\n");
  EXPECT_TRUE(sim.waitForState("links", "2"));
  EXPECT_EQ(owner.destroy(lid), VXI11_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ForeignLink,
    testing::Values(
        Trespass{"Read",
                 [](Core& other, int lid) {
                   std::string data;
                   int reason = 0;
                   return other.read(lid, 1000, data, reason);
                 }},
        Trespass{"Write",
                 [](Core& other, int lid) {
                   return other.write(lid, "DIAG:SN 6666666\n");
                 }},
        Trespass{"BusStatus",
                 [](Core& other, int lid) { return other.busStatus(lid); }},
        Trespass{"Destroy",
                 [](Core& other, int lid) { return other.destroy(lid); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
