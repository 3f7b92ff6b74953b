// Links, device I/O and bus status against the simulated unit.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "adapter/vxi11_library.h"
#include "tests/library/unit_fixture.h"
#include "tests/support/raw_wire.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using LinkTest = OnSimUnit;

TEST_F(LinkTest, FirstLinkReadsTheIdentityIntoTheBufferStart) {
  const std::int32_t link = linkUnit();
  ASSERT_EQ(vxi11_device_write(link, VXI11_FLAG_END, "DIAG:IDN?\n"), VXI11_OK);
  char buffer[100];
  std::memset(buffer, ' ', sizeof buffer);
  std::int32_t length = sizeof buffer;
  ASSERT_EQ(
      vxi11_device_read(link, VXI11_FLAG_TERMCHRSET, buffer, &length, '\n'),
      VXI11_OK);
  const std::string identity = kIdentity;
  ASSERT_EQ(length, static_cast<std::int32_t>(identity.size()));
  EXPECT_EQ(std::string(buffer, identity.size()), identity);
  // Nothing is written after the reply: no NUL, the blanks stay.
  EXPECT_EQ(std::string(buffer + identity.size(), 100 - identity.size()),
            std::string(100 - identity.size(), ' '));
  expectState("links", "1");
}

TEST_F(LinkTest, UtilitysAdapterHandsBackWholeBlankBuffers) {
  adapter::Vxi11Library lib;
  std::int32_t first = 0;
  ASSERT_EQ(lib.create_link(kUnit, 0, 0, 0, first), VXI11_OK);
  std::string name(10, ' ');
  ASSERT_EQ(lib.interface_name(0, name), VXI11_OK);
  EXPECT_EQ(name, std::string("inst0\0    ", 10));
  std::int32_t second = 0;
  ASSERT_EQ(lib.create_link("", 0, 0, 0, second), VXI11_OK);
  ASSERT_EQ(lib.device_write(first, 8, "DIAG:IDN?\n"), VXI11_OK);
  std::string reply(100, ' ');
  std::int32_t length = 100;
  ASSERT_EQ(lib.device_read(first, 128, reply, length, '\n'), VXI11_OK);
  const std::string identity = kIdentity;
  EXPECT_EQ(reply, identity + std::string(100 - identity.size(), ' '));
  std::string mac(11, ' ');
  ASSERT_EQ(lib.mac_address(0, mac), VXI11_OK);
  EXPECT_EQ(mac, std::string("0A:1B:2C\0  ", 11));
  std::int32_t bus = 0;
  EXPECT_EQ(lib.queryBusStatus(first, 1, bus), VXI11_OK);
  EXPECT_EQ(lib.destroy_link(first), VXI11_OK);
  EXPECT_EQ(lib.disconnectEth488(), VXI11_OK);
}

TEST_F(LinkTest, EmptyNameLinksTheUnitsInterfaceOverTheOpenConnection) {
  const std::int32_t first = linkUnit();
  char name[VXI11_IFNAME_LEN];
  std::memset(name, ' ', sizeof name);
  ASSERT_EQ(vxi11_interface_name(0, name), VXI11_OK);
  EXPECT_EQ(std::string(name, sizeof name), std::string("inst0\0    ", 10));
  std::int32_t second = 0;
  ASSERT_EQ(vxi11_create_link("", 0, 0, 0, &second), VXI11_OK);
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first);
  expectState("links", "2");
  EXPECT_EQ(query(second, "DIAG:IDN?"), kIdentity);
  EXPECT_EQ(query(first, "CAL:LOCK?"), "0\n");
}

TEST_F(LinkTest, LongInterfaceNameIsCutToFitItsBuffer) {
  startUnit({"--interface-name", "instrument12345"});
  linkUnit();
  char name[VXI11_IFNAME_LEN + 4];
  std::memset(name, '#', sizeof name);
  ASSERT_EQ(vxi11_interface_name(0, name), VXI11_OK);
  EXPECT_EQ(std::string(name, sizeof name), std::string("instrumen\0####", 14));
}

TEST_F(LinkTest, DestroyEndsOneLinkAndDisconnectEndsTheRest) {
  const std::int32_t first = linkUnit();
  std::int32_t second = 0;
  ASSERT_EQ(vxi11_create_link("", 0, 0, 0, &second), VXI11_OK);
  ASSERT_EQ(vxi11_destroy_link(second), VXI11_OK);
  expectState("links", "1");
  EXPECT_EQ(vxi11_destroy_link(second), VXI11_E_UNKNOWN_LINK);
  EXPECT_EQ(vxi11_disconnect(), VXI11_OK);
  expectState("links", "0");
  EXPECT_EQ(vxi11_device_write(first, VXI11_FLAG_END, "DIAG:IDN?\n"),
            VXI11_E_UNKNOWN_LINK);
  EXPECT_EQ(vxi11_create_link("", 0, 0, 0, &second), VXI11_E_NOT_CONNECTED);
  // A new first link after the disconnect works.
  EXPECT_EQ(query(linkUnit(), "DIAG:IDN?"), kIdentity);
}

TEST_F(LinkTest, NoConnectionGivesNotConnected) {
  char mac[VXI11_MAC_LEN];
  std::memset(mac, ' ', sizeof mac);
  EXPECT_EQ(vxi11_mac_address(VXI11_MAC_READ, mac), VXI11_E_NOT_CONNECTED);
  EXPECT_EQ(vxi11_commit_config(), VXI11_E_NOT_CONNECTED);
  EXPECT_EQ(vxi11_reboot(), VXI11_E_NOT_CONNECTED);
  std::int32_t value = 0;
  EXPECT_EQ(vxi11_query_bus_status(1, 1, &value), VXI11_E_UNKNOWN_LINK);
}

// Unknown host names: name_resolution_test.cpp, with a resolver of its own.
TEST_F(LinkTest, UnreachableHostFailsWithItsOwnStatus) {
  std::int32_t link = 0;
  const RefusingPort closed;
  ASSERT_NE(closed.port(), 0);
  vxi11_test_options options{};
  options.portmapper_port = closed.port();
  vxi11_set_test_options(&options);
  EXPECT_EQ(vxi11_create_link(kUnit, 0, 0, 0, &link), VXI11_E_CONNECT);
  EXPECT_EQ(link, 0);
}

TEST_F(LinkTest, UnitStatusesComeBackAsTheUnitSentThem) {
  const std::int32_t link = linkUnit();
  int status = 0;
  query(link, "NO:SUCH:COMMAND", &status);
  EXPECT_EQ(status, VXI11_PARAMETER_ERROR);
  query(link, "CAL:LOCK 1");
  query(link, "DIAG:SN 7654321", &status);
  EXPECT_EQ(status, VXI11_DEVICE_LOCKED);
  expectState("serial", "1234567");
}

// The unit holds a read with nothing to give for the I/O time-out that the
// library sends with it: sent as 0, the unit would answer at once.  Only a
// lower bound of the wait is checked, which no slow machine breaks.
TEST_F(LinkTest, AReadWithNothingWaitingTakesTheTimeOutOnTheUnitsSide) {
  const std::int32_t link = linkUnit();
  char reply[100];
  std::int32_t length = sizeof reply;
  const auto start = std::chrono::steady_clock::now();
  const int status =
      vxi11_device_read(link, VXI11_FLAG_TERMCHRSET, reply, &length, '\n');
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, VXI11_IO_TIMEOUT);  // the unit's own, not the library's
  EXPECT_GE(waited, std::chrono::milliseconds(kIoTimeoutMs * 9 / 10));
}

TEST_F(LinkTest, BusStatusAnswers) {
  const std::int32_t link = linkUnit();
  std::int32_t value = -12345;
  EXPECT_EQ(vxi11_query_bus_status(link, 1, &value), VXI11_OK);
  EXPECT_NE(value, -12345);
}

TEST_F(LinkTest, TextLongerThanTheUnitsChunkIsJudgedAsOneMessage) {
  const std::int32_t link = linkUnit();
  // Three of the unit's 1024-byte chunks; too long for any field, so the
  // unit refuses the whole message once it has its end.
  const std::string text = "CAL:IDN " + std::string(3000, 'x') + "\n";
  EXPECT_EQ(vxi11_device_write(link, VXI11_FLAG_END, text.c_str()),
            VXI11_PARAMETER_ERROR);
  expectState("user_idn_set", "0");
  // The next command is a message of its own, not glued to the last one.
  EXPECT_EQ(query(link, "CAL:LOCK?"), "0\n");
}

// A reply longer than the buffer: never a byte past the buffer, and the
// rest is gone before the next query.
class LongReply : public OnSimUnit,
                  public ::testing::WithParamInterface<int> {};

TEST_P(LongReply, FillsTheBufferOnlyAndLeavesNoTail) {
  const std::int32_t link = linkUnit();
  std::string text;
  // The longest identity the unit keeps.
  for (int i = 0; text.size() < 256; ++i) text += char('A' + i % 26);
  query(link, "CAL:IDN " + text);
  const std::string reply = text + "\n";

  const int capacity = GetParam();
  constexpr int kGuard = 32;
  ASSERT_EQ(vxi11_device_write(link, VXI11_FLAG_END, "CAL:IDN?\n"), VXI11_OK);
  std::vector<char> buffer(static_cast<std::size_t>(capacity) + kGuard, '#');
  std::int32_t length = capacity;
  ASSERT_EQ(vxi11_device_read(link, VXI11_FLAG_TERMCHRSET, buffer.data(),
                              &length, '\n'),
            VXI11_OK);
  const int expected = std::min<int>(capacity, static_cast<int>(reply.size()));
  ASSERT_EQ(length, expected);
  EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(expected)),
            reply.substr(0, static_cast<std::size_t>(expected)));
  // Past the reply nothing changed, up to the buffer's end and beyond.
  const std::size_t untouched =
      static_cast<std::size_t>(capacity - expected + kGuard);
  EXPECT_EQ(std::string(buffer.data() + expected, untouched),
            std::string(untouched, '#'));
  EXPECT_EQ(query(link, "DIAG:IDN?"), kIdentity);
}

INSTANTIATE_TEST_SUITE_P(Capacities, LongReply,
                         ::testing::Values(1, 10, 100, 256, 257, 258, 4096));

}  // namespace
}  // namespace gw::test
