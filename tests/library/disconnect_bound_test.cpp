// vxi11_disconnect over many links of a unit that answers each destroy_link
// slowly: one bound for the whole call, not one per link, and every link
// still ends on the unit.
#include <chrono>

#include "tests/library/unit_fixture.h"
#include "tests/support/counts.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;

class SlowDestroy : public OnSimUnit {
 protected:
  void SetUp() override { startUnit({"--fault", "destroy_link=slow=400"}); }
};

TEST_F(SlowDestroy, DisconnectEndsTenLinksWithinOneBound) {
  linkUnit();
  for (int i = 1; i < 10; ++i) {
    std::int32_t link = 0;
    ASSERT_EQ(vxi11_create_link("", 0, 0, 0, &link), VXI11_OK);
  }
  expectState("links", "10");
  // Ten answers of 400 ms each: 4 s, one by one, before the call had a
  // deadline of its own.
  const std::chrono::milliseconds bound(kIoTimeoutMs + kConnectTimeoutMs +
                                        VXI11_CALL_MARGIN_MS);
  const auto start = Clock::now();
  EXPECT_EQ(vxi11_disconnect(), VXI11_OK);
  expectWithinBound(Clock::now() - start, bound, "vxi11_disconnect");
  // Closing the connection ends what the destroy calls did not reach.
  expectNothingLost(unit_->waitForState("links", "0", std::chrono::seconds(5)),
                    "links left open on the unit after disconnect");
  EXPECT_EQ(query(linkUnit(), "DIAG:IDN?"), kIdentity);
}

}  // namespace
}  // namespace gw::test
