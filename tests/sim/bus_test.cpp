// The bus behind the gateway, in-process: command bytes with ATN as a bus
// takes them, the bus commands' data as device_docmd carries it, and the
// instruments the command line puts on it.
#include "sim/bus/bus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim/bus/bus_config.h"
#include "sim/bus/docmd.h"
#include "tests/support/temp_dir.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using namespace gw::sim::bus;

// Drives a Bus directly, with no network between, through docmd() for the interface's commands and
// status items and through bus.at() for the state of single instruments. Every bus test starts
// from a fresh testBus(), because addressing, remote state and control stay on the bus from one
// call to the next and the steps build on each other. The remaining tests need no bus: they check
// the text form of an instrument, the file that lists instruments, and the rules on which
// addresses may stand together.
constexpr char kUnl = 0x3F, kUnt = 0x5F, kGet = 0x08, kSdc = 0x04, kDcl = 0x14,
               kGtl = 0x01, kLlo = 0x11;
// Valid for 0 to 30 only: listen(31) would be 0x3F, which is kUnl, and talk(31) would be 0x5F,
// which is kUnt.
char listen(int a) { return static_cast<char>(0x20 + a); }
char talk(int a) { return static_cast<char>(0x40 + a); }
// Has a meaning only right after a primary address: listen(5), secondary(3) goes out as 0x25 0x63.
char secondary(int a) { return static_cast<char>(0x60 + a); }

// A gateway at 0 with instruments at 5 (with secondaries 2 and 3), 9 and
// 22.
Bus testBus() {
  // An address is the primary and the secondary, with -1 for no secondary. Two instruments share
  // primary 5, so a test can tell whether the secondary is really compared.
  return Bus({{{5, 2}, "ACME,SRC-2,1,1"},
              {{5, 3}, "ACME,SRC-2,2,1"},
              {{9, -1}, "ACME,SCOPE,3,1"},
              {{22, -1}, "ACME,DMM-1,4,1"}});
}

// Bus status item `item` through docmd, as the library asks it: two
// bytes, most significant first.
int statusOf(Bus& bus, int item) {
  std::string out;
  const std::string in{static_cast<char>(item >> 8), static_cast<char>(item)};
  EXPECT_EQ(docmd(bus, DOCMD_BUS_STATUS, in, true, out), VXI11_OK);
  EXPECT_EQ(out.size(), 2u);
  // The casts keep a byte of 0x80 or more from turning negative before the two are joined. Two
  // bytes give 0 to 65535, so -1 cannot be taken for a status.
  return out.size() == 2 ? static_cast<unsigned char>(out[0]) << 8 |
                               static_cast<unsigned char>(out[1])
                         : -1;
}

// A failed ASSERT leaves this helper only; the calling test is marked failed but runs on. The
// command answers with the very bytes it was sent, which is checked too.
void send(Bus& bus, const std::string& bytes) {
  std::string out;
  ASSERT_EQ(docmd(bus, DOCMD_SEND_COMMAND, bytes, true, out), VXI11_OK);
  EXPECT_EQ(out, bytes);
}

struct Probe {
  const char* name;
  std::string address;  // the listen address and a secondary, if any
  int ndac;
};
void PrintTo(const Probe& row, std::ostream* out) { *out << row.name; }

class FindListeners : public testing::TestWithParam<Probe> {};

// UNL, the listen address (and secondary), then NDAC: a listener answers
// there and only there.
TEST_P(FindListeners, NdacSaysWhetherAnAddressedListenerIsThere) {
  Bus bus = testBus();
  // For the row with secondary 3 the bus sees 0x3F 0x25 0x63: everyone unlistened, then one
  // address, so NDAC can only speak for that one.
  send(bus, std::string(1, kUnl) + GetParam().address);
  EXPECT_EQ(statusOf(bus, kStatusNdac), GetParam().ndac);
}

// Primary 5 answers with secondary 3 but not alone and not with 4, since testBus() has only 5,2
// and 5,3 there.
INSTANTIATE_TEST_SUITE_P(
    Addresses, FindListeners,
    testing::Values(
        Probe{"Primary", {listen(22)}, 1}, Probe{"Empty", {listen(23)}, 0},
        Probe{"ExtendedWithItsSecondary", {listen(5), secondary(3)}, 1},
        Probe{"ExtendedWithoutOne", {listen(5)}, 0},
        Probe{"ExtendedWithAnother", {listen(5), secondary(4)}, 0},
        // A talk address is no listener; the gateway at its own
        // address listens, but it is no instrument.
        Probe{"TalkAddress", {talk(22)}, 0},
        Probe{"TheGatewayItself", {listen(0)}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BusCommands, AddressedCommandsReachTheListenersAndUniversalOnesAll) {
  Bus bus = testBus();
  // Both instruments get a reply waiting, so that a clear shows as the loss of it, and on the
  // right instrument only.
  bus.at({22, -1})->receive("MEAS?");
  bus.at({9, -1})->receive("MEAS?");
  // GET and SDC to 22 alone.
  send(bus, {kUnl, listen(22), kGet, kSdc});
  EXPECT_EQ(bus.at({22, -1})->triggers(), 1);
  EXPECT_EQ(bus.at({9, -1})->triggers(), 0);
  EXPECT_FALSE(bus.at({22, -1})->hasResponse());
  EXPECT_TRUE(bus.at({9, -1})->hasResponse());
  // Addressed with REN true: remote; GTL: local again; LLO everyone.
  EXPECT_TRUE(bus.at({22, -1})->remote());
  // 22 is still the listener from the send before, so GTL reaches it without a new address. LLO is
  // checked on 9, which has not been addressed at all.
  send(bus, {kGtl, kLlo});
  EXPECT_FALSE(bus.at({22, -1})->remote());
  EXPECT_TRUE(bus.at({9, -1})->lockout());
  // DCL clears every instrument.
  send(bus, {kDcl});
  EXPECT_FALSE(bus.at({9, -1})->hasResponse());
  // REN false: local, and no lockout.
  std::string out;
  // The braces build a string of two zero bytes; a string literal passed as a C string would end
  // at the first zero and arrive empty.
  ASSERT_EQ(docmd(bus, DOCMD_REN_CONTROL, {0, 0}, true, out), VXI11_OK);
  EXPECT_EQ(statusOf(bus, kStatusRen), 0);
  EXPECT_FALSE(bus.at({9, -1})->lockout());
}

TEST(BusCommands, TalkerListenerAndTheGatewaysOwnAddress) {
  Bus bus = testBus();
  send(bus, {kUnl, kUnt, talk(0), listen(9)});
  EXPECT_EQ(statusOf(bus, kStatusTalker), 1);
  EXPECT_EQ(statusOf(bus, kStatusListener), 0);
  // The leading kUnl matters here: without it 9 would stay a listener from the send above while it
  // is made the talker.
  send(bus, {kUnl, kUnt, talk(9), listen(0)});
  EXPECT_EQ(statusOf(bus, kStatusTalker), 0);
  EXPECT_EQ(statusOf(bus, kStatusListener), 1);
  // talker() is empty when nobody talks, so it must be checked before it is dereferenced below.
  ASSERT_TRUE(bus.talker());
  EXPECT_EQ(bus.talker()->primary, 9);
  // A new talk address untalks the last.
  send(bus, {talk(22)});
  EXPECT_EQ(bus.talker()->primary, 22);
  // IFC: nobody addressed.
  std::string out;
  ASSERT_EQ(docmd(bus, DOCMD_IFC_CONTROL, "", true, out), VXI11_OK);
  EXPECT_FALSE(bus.talker());
  EXPECT_EQ(statusOf(bus, kStatusListener), 0);
  // An instrument as listener this time: NDAC goes from 1 to 0 across the interface clear, so the
  // clear drops instruments as well as the gateway's own role.
  send(bus, {listen(22)});
  EXPECT_EQ(statusOf(bus, kStatusNdac), 1);
  ASSERT_EQ(docmd(bus, DOCMD_IFC_CONTROL, "", true, out), VXI11_OK);
  EXPECT_EQ(statusOf(bus, kStatusNdac), 0);
}

TEST(BusCommands, ControlPassedAwayIsTakenBackByInterfaceClear) {
  Bus bus = testBus();
  EXPECT_EQ(statusOf(bus, kStatusSystemController), 1);
  EXPECT_EQ(statusOf(bus, kStatusControllerInCharge), 1);
  std::string out;
  // Nobody at 7 takes control.
  EXPECT_EQ(docmd(bus, DOCMD_PASS_CONTROL, {0, 0, 0, 7}, true, out),
            VXI11_IO_ERROR);
  // The address is a four-byte number, most significant byte first, and comes back unchanged as
  // the answer. It works for 9 where 7 failed because an instrument sits at 9.
  ASSERT_EQ(docmd(bus, DOCMD_PASS_CONTROL, {0, 0, 0, 9}, true, out), VXI11_OK);
  EXPECT_EQ(out, std::string({0, 0, 0, 9}));
  EXPECT_EQ(statusOf(bus, kStatusControllerInCharge), 0);
  // With control away, command bytes and ATN are both refused with an I/O error. Interface clear
  // still works, and the same ATN call then succeeds.
  EXPECT_EQ(docmd(bus, DOCMD_SEND_COMMAND, {kUnl}, true, out), VXI11_IO_ERROR);
  EXPECT_EQ(docmd(bus, DOCMD_ATN_CONTROL, {0, 1}, true, out), VXI11_IO_ERROR);
  ASSERT_EQ(docmd(bus, DOCMD_IFC_CONTROL, "", true, out), VXI11_OK);
  EXPECT_EQ(statusOf(bus, kStatusControllerInCharge), 1);
  EXPECT_EQ(docmd(bus, DOCMD_ATN_CONTROL, {0, 1}, true, out), VXI11_OK);
  EXPECT_TRUE(bus.atn());
}

TEST(BusCommands, TheGatewaysAddressIsFreeAndInRange) {
  Bus bus = testBus();
  std::string out;
  // 22 belongs to an instrument and 31 is past the highest address, so both are refused; 21 is
  // free and in range.
  EXPECT_EQ(docmd(bus, DOCMD_BUS_ADDRESS, {0, 0, 0, 22}, true, out),
            VXI11_PARAMETER_ERROR);
  EXPECT_EQ(docmd(bus, DOCMD_BUS_ADDRESS, {0, 0, 0, 31}, true, out),
            VXI11_PARAMETER_ERROR);
  ASSERT_EQ(docmd(bus, DOCMD_BUS_ADDRESS, {0, 0, 0, 21}, true, out), VXI11_OK);
  EXPECT_EQ(statusOf(bus, kStatusBusAddress), 21);
  // Its own listen address is the gateway's now.
  send(bus, {kUnl, listen(21)});
  EXPECT_EQ(statusOf(bus, kStatusListener), 1);
}

TEST(BusCommands, ValuesTakeTheByteOrderAndWidthTheyCameIn) {
  Bus bus = testBus();
  std::string out;
  // Little-endian when network_order is not set.
  ASSERT_EQ(docmd(bus, DOCMD_BUS_STATUS, {8, 0}, false, out), VXI11_OK);
  // {8, 0} read low byte first is item 8; read the other way it would be 0x0800. The answer has
  // the width of the question, two bytes here.
  EXPECT_EQ(out, std::string({0, 0}));
  // Four bytes in, four bytes out, and the 1 stays in the first byte because the answer keeps the
  // low-byte-first order too.
  ASSERT_EQ(docmd(bus, DOCMD_BUS_STATUS, {1, 0, 0, 0}, false, out), VXI11_OK);
  EXPECT_EQ(out, std::string({1, 0, 0, 0}));
  ASSERT_EQ(docmd(bus, DOCMD_BUS_STATUS, {1}, true, out), VXI11_OK);
  EXPECT_EQ(out, std::string({1}));
  // No such item, no value, a value of three bytes, no such command.
  EXPECT_EQ(docmd(bus, DOCMD_BUS_STATUS, {0, 9}, true, out),
            VXI11_PARAMETER_ERROR);
  EXPECT_EQ(docmd(bus, DOCMD_BUS_STATUS, "", true, out), VXI11_PARAMETER_ERROR);
  EXPECT_EQ(docmd(bus, DOCMD_REN_CONTROL, {0, 0, 1}, true, out),
            VXI11_PARAMETER_ERROR);
  EXPECT_EQ(docmd(bus, 0x020005, {0, 1}, true, out), VXI11_NOT_SUPPORTED);
}

TEST(BusCommands, SrqFollowsTheInstrumentsThatRequestService) {
  Bus bus = testBus();
  EXPECT_EQ(statusOf(bus, kStatusSrq), 0);
  // 16 enables the message-available bit of the status byte, so the reply that MEAS? leaves
  // waiting raises the request.
  bus.at({9, -1})->receive("*SRE 16;MEAS?");
  // *OPC sets bit 0 of the event register, *ESE 1 lets it into the summary bit, and *SRE 32 lets
  // that bit request service.
  bus.at({5, 2})->receive("*ESE 1;*SRE 32;*OPC");
  EXPECT_EQ(statusOf(bus, kStatusSrq), 1);
  // The requests come in address order, 5,2 first, although 9 asked first. Taking them empties the
  // list but does not release the SRQ line.
  const std::vector<Address> raised = bus.takeServiceRequests();
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_EQ(raised[0], (Address{5, 2}));
  EXPECT_EQ(raised[1], (Address{9, -1}));
  EXPECT_TRUE(bus.takeServiceRequests().empty());
  // The line is shared: polling 9 leaves it asserted for 5,2, and only the second poll lets it go.
  bus.at({9, -1})->serialPoll();
  EXPECT_EQ(statusOf(bus, kStatusSrq), 1);
  bus.at({5, 2})->serialPoll();
  EXPECT_EQ(statusOf(bus, kStatusSrq), 0);
}

struct InstrumentText {
  const char* name;
  std::string text;
  bool ok;
};
void PrintTo(const InstrumentText& row, std::ostream* out) { *out << row.name; }

class InstrumentTexts : public testing::TestWithParam<InstrumentText> {};

TEST_P(InstrumentTexts, AreTakenOrRefusedWithAReason) {
  std::string why;
  const auto c = parseInstrument(GetParam().text, why);
  EXPECT_EQ(c.has_value(), GetParam().ok) << why;
  // A reason is given exactly when the text is refused, so a caller can rely on an empty `why`
  // after success.
  EXPECT_EQ(why.empty(), GetParam().ok) << why;
}

// 30 is the highest value on both sides of the comma and 31 the first one refused. Trailing
// characters, as in 5a, are not skipped over.
INSTANTIATE_TEST_SUITE_P(
    Texts, InstrumentTexts,
    testing::Values(InstrumentText{"Primary", "22=ACME,DMM-1,123,1.0", true},
                    InstrumentText{"Secondary", "5,2=ACME,SRC-2,77,2.1", true},
                    InstrumentText{"SlowAndSilent", "0=X;slow=300;silent",
                                   true},
                    InstrumentText{"Reading", "30,30=X;reading=-4.5E-3", true},
                    InstrumentText{"NoIdentity", "22=", false},
                    InstrumentText{"NoAddress", "=X", false},
                    InstrumentText{"NoEquals", "22", false},
                    InstrumentText{"PrimaryTooHigh", "31=X", false},
                    InstrumentText{"SecondaryTooHigh", "5,31=X", false},
                    InstrumentText{"NotANumber", "5a=X", false},
                    InstrumentText{"UnknownOption", "5=X;loud", false},
                    InstrumentText{"SlowWithoutTime", "5=X;slow=", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BusFile, HoldsOneInstrumentALineAndNamesAWrongLine) {
  TempDir dir("bus-file-");
  const std::string path = dir.file("bus");
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read. The comment, the blank line and the carriage return must all leave no trace in the
  // result.
  std::ofstream(path) << "# the bench\n\n22=ACME,DMM-1,123,1.0\r\n"
                         "5,2=ACME,SRC-2,77,2.1;slow=300\n";
  std::vector<InstrumentConfig> instruments;
  std::string why;
  ASSERT_TRUE(readBusFile(path, instruments, why)) << why;
  ASSERT_EQ(instruments.size(), 2u);
  EXPECT_EQ(instruments[0].identity, "ACME,DMM-1,123,1.0");
  EXPECT_EQ(instruments[1].address, (Address{5, 2}));
  EXPECT_EQ(instruments[1].slowMs, 300);

  // Opening the file again empties it, so the wrong line is the second of the new text, and 40 is
  // out of range there.
  std::ofstream(path) << "22=A\n40=B\n";
  EXPECT_FALSE(readBusFile(path, instruments, why));
  EXPECT_EQ(why, "line 2: addresses are 0..30");
  EXPECT_FALSE(readBusFile(dir.file("none"), instruments, why));
  EXPECT_EQ(busConflict({{{3, -1}, "A"}, {{3, -1}, "B"}}, 0),
            "two instruments at 3");
  // A secondary address does not help at the gateway's primary: 0,1 still conflicts with a gateway
  // at 0.
  EXPECT_EQ(busConflict({{{0, 1}, "A"}}, 0),
            "an instrument at the gateway's own address 0");
  // An instrument at 3 and one at 3,1 count as different addresses and may stand together.
  EXPECT_EQ(busConflict({{{3, -1}, "A"}, {{3, 1}, "B"}}, 0), "");
}

}  // namespace
}  // namespace gw::test
