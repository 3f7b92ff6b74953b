// The gateway's GPIB bus on a link to "gpib0": its commands go out as
// device_docmd, and finding the listeners addresses each device in turn.
#include <string>
#include <vector>

#include "tests/session/session_fixture.h"

namespace gw::test {
namespace {

using Bus = OnFakeGateway;

TEST_F(Bus, FindsTheListenersAndLeavesNoneAddressed) {
  FakeGateway::Setup setup;
  setup.listeners = {3, 7, 22};
  start(setup);
  vxi11_link* bus = open("gpib0");
  ASSERT_TRUE(bus);
  int32_t found[8] = {};
  int32_t count = 0;
  ASSERT_EQ(vxi11_bus_find_listeners(bus, found, 8, &count), VXI11_OK);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<int32_t>(found, found + 3),
            (std::vector<int32_t>{3, 7, 22}));
  // A buffer of two takes the first two.
  ASSERT_EQ(vxi11_bus_find_listeners(bus, found, 2, &count), VXI11_OK);
  EXPECT_EQ(count, 2);
  const std::vector<std::uint8_t> sent = unit_->busCommands();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), VXI11_GPIB_UNL);
}

TEST_F(Bus, EachCommandReachesTheBus) {
  start();
  vxi11_link* bus = open("gpib0");
  ASSERT_TRUE(bus);
  EXPECT_EQ(vxi11_bus_ifc(bus), VXI11_OK);
  EXPECT_EQ(vxi11_bus_ren(bus, 1), VXI11_OK);
  EXPECT_EQ(vxi11_bus_ren(bus, 0), VXI11_OK);
  const uint8_t trigger[] = {VXI11_GPIB_UNL, VXI11_GPIB_LAG + 5,
                             VXI11_GPIB_GET};
  EXPECT_EQ(vxi11_bus_command(bus, trigger, 3), VXI11_OK);
  EXPECT_EQ(unit_->busCommands(),
            (std::vector<std::uint8_t>(trigger, trigger + 3)));
  EXPECT_EQ(vxi11_bus_address(bus, 21), VXI11_OK);
  EXPECT_EQ(vxi11_bus_pass_control(bus, 5), VXI11_OK);
  EXPECT_EQ(vxi11_bus_pass_control(bus, 31), VXI11_E_BAD_ARGUMENT);
  int32_t value = -1;
  EXPECT_EQ(vxi11_bus_status(bus, VXI11_BUS_REMOTE, &value), VXI11_OK);
  EXPECT_EQ(value, 0);
  // An instrument's link is no bus.
  vxi11_link* instrument = open("gpib0,5");
  ASSERT_TRUE(instrument);
  EXPECT_EQ(vxi11_bus_ifc(instrument), VXI11_NOT_SUPPORTED);
}

}  // namespace
}  // namespace gw::test
