// gateway-sim's bus over loopback: what each device name links to, each
// procedure on an instrument's link and on the interface's, and the bus
// commands through device_docmd, as the state file then shows the bus.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core_client.h"
#include "tests/support/sim_unit.h"

namespace gw::test {
namespace {

constexpr char kUnl = 0x3F, kUnt = 0x5F;
char listen(int a) { return static_cast<char>(0x20 + a); }
char talk(int a) { return static_cast<char>(0x40 + a); }

// The bench of these tests: a meter at 22, a source at 5 with secondaries
// 2 and 3, a scope at 9.
const std::vector<std::string> kBench = {
    "--instrument", "22=ACME,DMM-1,123,1.0",
    "--instrument", "5,2=ACME,SRC-2,77,2.1;reading=-4.5E-3",
    "--instrument", "5,3=ACME,SRC-2,78,2.1",
    "--instrument", "9=ACME,SCOPE,4,1.0"};

class Bench : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.ready()); }
  // Links `device` on the test's connection, failing the test if it can't.
  int linked(const std::string& device) {
    int lid = -1;
    EXPECT_EQ(core.link(device, lid), VXI11_OK) << device;
    return lid;
  }
  SimUnit sim{kBench};
  Core core{sim.corePort()};
};

struct DeviceName {
  const char* name;
  const char* device;
  int error;
};
void PrintTo(const DeviceName& row, std::ostream* out) { *out << row.name; }

class DeviceNames : public Bench,
                    public testing::WithParamInterface<DeviceName> {};

TEST_P(DeviceNames, LinkToWhatIsThereOrSayWhy) {
  int lid = -1;
  EXPECT_EQ(core.link(GetParam().device, lid), GetParam().error);
  if (GetParam().error == VXI11_OK) {
    // Every link names the abort channel.
    EXPECT_EQ(core.abortPort, sim.abortPort());
    EXPECT_NE(sim.abortPort(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceNames,
    testing::Values(
        DeviceName{"TheUnitItself", "inst0", VXI11_OK},
        DeviceName{"TheBus", "gpib0", VXI11_OK},
        DeviceName{"AnInstrument", "gpib0,22", VXI11_OK},
        DeviceName{"AnInstrumentBySecondary", "gpib0,5,2", VXI11_OK},
        DeviceName{"NothingAtThePrimaryAlone", "gpib0,5", 3},
        DeviceName{"NothingAtThatSecondary", "gpib0,5,4", 3},
        DeviceName{"NothingThere", "gpib0,23", 3},
        DeviceName{"PrimaryOutOfRange", "gpib0,31", VXI11_INVALID_ADDRESS},
        DeviceName{"SecondaryOutOfRange", "gpib0,5,31", VXI11_INVALID_ADDRESS},
        DeviceName{"NotANumber", "gpib0,x", VXI11_INVALID_ADDRESS},
        DeviceName{"TrailingComma", "gpib0,22,", VXI11_INVALID_ADDRESS},
        DeviceName{"AnotherInterface", "gpib1,22", VXI11_INVALID_ADDRESS}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bench, InstrumentsAnswerTheirQueries) {
  EXPECT_EQ(core.query(linked("gpib0,22"), "*IDN?"), "ACME,DMM-1,123,1.0\n");
  const int source = linked("gpib0,5,2");
  EXPECT_EQ(core.query(source, "MEAS?"), "-4.5E-3\n");
  EXPECT_EQ(core.query(source, "*ESE 4;*ESE?;*SRE?"), "4;0\n");
  // The unit's own device is where it always was.
  EXPECT_EQ(core.query(linked("inst0"), "DIAG:IDN?"),
            "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.03.12\n");
}

TEST_F(Bench, ALongResponseComesInPiecesAndMavHoldsUntilItsEnd) {
  const int lid = linked("gpib0,22");
  ASSERT_EQ(core.write(lid, "*IDN?;*IDN?\n"), VXI11_OK);
  EXPECT_TRUE(sim.waitForState("instrument_22_stb", "16"));
  std::string piece, whole;
  int reason = 0;
  ASSERT_EQ(core.read(lid, 10, piece, reason), VXI11_OK);
  EXPECT_EQ(reason, REASON_REQCNT);
  whole += piece;
  ASSERT_EQ(core.read(lid, 100, piece, reason, VXI11_FLAG_TERMCHRSET, ';'),
            VXI11_OK);
  EXPECT_EQ(reason, REASON_CHR);
  whole += piece;
  ASSERT_EQ(core.read(lid, 100, piece, reason), VXI11_OK);
  EXPECT_EQ(reason, REASON_END);
  whole += piece;
  EXPECT_EQ(whole, "ACME,DMM-1,123,1.0;ACME,DMM-1,123,1.0\n");
  EXPECT_TRUE(sim.waitForState("instrument_22_stb", "0"));
}

struct Procedure {
  const char* name;
  std::uint32_t proc;
  const char* before;  // written to the instrument first, if anything
  const char* key;     // the state the procedure leaves
  const char* value;
  int stb;               // a serial poll's status byte
  const char* scopeStb;  // the other instrument's, once written to
};
void PrintTo(const Procedure& row, std::ostream* out) { *out << row.name; }

class InstrumentProcedures : public Bench,
                             public testing::WithParamInterface<Procedure> {};

// The state file's lines of the instrument at 9.
std::map<std::string, std::string> scope(SimUnit& sim) {
  std::map<std::string, std::string> lines;
  for (const auto& [key, value] : sim.state())
    if (key.rfind("instrument_9_", 0) == 0) lines[key] = value;
  return lines;
}

TEST_P(InstrumentProcedures, ReachTheInstrumentAlone) {
  const Procedure& p = GetParam();
  const int lid = linked("gpib0,22");
  const int other = linked("gpib0,9");
  if (*p.before) {
    ASSERT_EQ(core.write(other, p.before), VXI11_OK);
    ASSERT_EQ(core.write(lid, p.before), VXI11_OK);
  }
  ASSERT_TRUE(sim.waitForState("instrument_9_stb", p.scopeStb));
  ASSERT_TRUE(sim.waitForState("links", "2"));
  const auto scopeBefore = scope(sim);
  ASSERT_EQ(core.generic(p.proc, lid), VXI11_OK);
  if (p.proc == CORE_DEVICE_READSTB) {
    EXPECT_EQ(core.stb, p.stb);
  }
  EXPECT_TRUE(sim.waitForState(std::string("instrument_22_") + p.key, p.value))
      << sim.stateValue(std::string("instrument_22_") + p.key);
  EXPECT_EQ(scope(sim), scopeBefore) << "the other instrument was reached";
}

INSTANTIATE_TEST_SUITE_P(
    Procedures, InstrumentProcedures,
    testing::Values(
        // The serial poll answers RQS once and takes it back.
        Procedure{"SerialPoll", CORE_DEVICE_READSTB, "*SRE 16;MEAS?\n", "rqs",
                  "0", 0x50, "80"},
        Procedure{"Trigger", CORE_DEVICE_TRIGGER, "", "triggers", "1", 0, "0"},
        // A device clear drops the response waiting.
        Procedure{"Clear", CORE_DEVICE_CLEAR, "MEAS?\n", "stb", "0", 0, "16"},
        Procedure{"Remote", CORE_DEVICE_REMOTE, "", "remote", "1", 0, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bench, LocalAfterRemoteAndTheInterfacesOwnProcedures) {
  const int lid = linked("gpib0,22");
  ASSERT_EQ(core.generic(CORE_DEVICE_REMOTE, lid), VXI11_OK);
  ASSERT_EQ(core.generic(CORE_DEVICE_LOCAL, lid), VXI11_OK);
  EXPECT_TRUE(sim.waitForState("instrument_22_remote", "0"));

  const int bus = linked("gpib0");
  // The interface has no status byte; its trigger is GET to whoever
  // listens, its clear DCL to all, its local REN false.
  EXPECT_EQ(core.generic(CORE_DEVICE_READSTB, bus), VXI11_NOT_SUPPORTED);
  std::string out;
  ASSERT_EQ(
      core.docmd(bus, DOCMD_SEND_COMMAND, {kUnl, listen(9), listen(22)}, out),
      VXI11_OK);
  ASSERT_EQ(core.generic(CORE_DEVICE_TRIGGER, bus), VXI11_OK);
  EXPECT_TRUE(sim.waitForState("instrument_9_triggers", "1"));
  EXPECT_EQ(sim.stateValue("instrument_22_triggers"), "1");
  EXPECT_EQ(sim.stateValue("instrument_5_2_triggers"), "0");
  ASSERT_EQ(core.write(lid, "MEAS?\n"), VXI11_OK);
  ASSERT_EQ(core.generic(CORE_DEVICE_CLEAR, bus), VXI11_OK);
  EXPECT_TRUE(sim.waitForState("instrument_22_stb", "0"));
  ASSERT_EQ(core.generic(CORE_DEVICE_LOCAL, bus), VXI11_OK);
  EXPECT_EQ(core.busStatusOf(bus, 1), 0);
  ASSERT_EQ(core.generic(CORE_DEVICE_REMOTE, bus), VXI11_OK);
  EXPECT_EQ(core.busStatusOf(bus, 1), 1);
}

class GatewayProcedures : public Bench,
                          public testing::WithParamInterface<std::uint32_t> {};

// The unit's own device has no bus behind it: as it always answered.
TEST_P(GatewayProcedures, AreNotSupported) {
  EXPECT_EQ(core.generic(GetParam(), linked("inst0")), VXI11_NOT_SUPPORTED);
}

INSTANTIATE_TEST_SUITE_P(Procedures, GatewayProcedures,
                         testing::Values(CORE_DEVICE_READSTB,
                                         CORE_DEVICE_TRIGGER, CORE_DEVICE_CLEAR,
                                         CORE_DEVICE_REMOTE,
                                         CORE_DEVICE_LOCAL));

TEST_F(Bench, LockUnlockAndServiceRequestsAreTheBusLinksOnly) {
  const int own = linked("inst0");
  EXPECT_EQ(core.lock(own, 0), VXI11_NOT_SUPPORTED);
  EXPECT_EQ(core.unlock(own), VXI11_NOT_SUPPORTED);
  EXPECT_EQ(core.enableSrq(own, true, "x"), VXI11_NOT_SUPPORTED);
  const int lid = linked("gpib0,22");
  EXPECT_EQ(core.enableSrq(lid, true, std::string(40, 'h')), VXI11_OK);
  EXPECT_TRUE(sim.waitForState("srq_links", std::to_string(lid) + ":gpib0,22"));
  EXPECT_EQ(core.enableSrq(lid, false, ""), VXI11_OK);
  EXPECT_TRUE(sim.waitForState("srq_links", ""));
}

// UNL, each listen address, then NDAC: the listeners found are the
// instruments there, and only through the bus interface's link.
TEST_F(Bench, FindingTheListenersFindsTheInstruments) {
  const int bus = linked("gpib0");
  std::set<int> found;
  for (int address = 1; address <= 30; ++address) {
    std::string out;
    ASSERT_EQ(core.docmd(bus, DOCMD_SEND_COMMAND, {kUnl, listen(address)}, out),
              VXI11_OK);
    EXPECT_EQ(out, std::string({kUnl, listen(address)}));
    if (core.busStatusOf(bus, 3) == 1) found.insert(address);
  }
  EXPECT_EQ(found, (std::set<int>{9, 22}));
  std::string out;
  ASSERT_EQ(core.docmd(bus, DOCMD_SEND_COMMAND,
                       {kUnl, listen(5), static_cast<char>(0x62)}, out),
            VXI11_OK);
  EXPECT_EQ(core.busStatusOf(bus, 3), 1);
  EXPECT_TRUE(sim.waitForState("bus_listeners", "5,2"));

  // An instrument's link asks the bus status, and nothing else.
  const int meter = linked("gpib0,22");
  EXPECT_EQ(core.busStatusOf(meter, 4), 1);
  EXPECT_EQ(core.docmd(meter, DOCMD_IFC_CONTROL, "", out), VXI11_NOT_SUPPORTED);
}

TEST_F(Bench, TheInterfaceWritesToItsListenersAndReadsItsTalker) {
  const int bus = linked("gpib0");
  std::string out, reply;
  int reason = 0;
  // Nobody listens yet.
  EXPECT_EQ(core.write(bus, "*IDN?\n"), VXI11_IO_ERROR);
  ASSERT_EQ(core.docmd(bus, DOCMD_SEND_COMMAND,
                       {kUnl, kUnt, talk(0), listen(9)}, out),
            VXI11_OK);
  ASSERT_EQ(core.write(bus, "*IDN?\n"), VXI11_OK);
  ASSERT_EQ(core.docmd(bus, DOCMD_SEND_COMMAND,
                       {kUnl, kUnt, listen(0), talk(9)}, out),
            VXI11_OK);
  EXPECT_EQ(core.busStatusOf(bus, 7), 1);
  ASSERT_EQ(core.read(bus, 100, reply, reason), VXI11_OK);
  EXPECT_EQ(reply, "ACME,SCOPE,4,1.0\n");
  EXPECT_EQ(reason, REASON_END);
}

TEST_F(Bench, ControlPassedAwayStopsTheBusUntilInterfaceClear) {
  const int bus = linked("gpib0");
  const int meter = linked("gpib0,22");
  std::string out;
  ASSERT_EQ(core.docmd(bus, DOCMD_PASS_CONTROL, {0, 0, 0, 9}, out), VXI11_OK);
  EXPECT_TRUE(sim.waitForState("bus_in_charge", "0"));
  EXPECT_EQ(core.write(meter, "*IDN?\n"), VXI11_IO_ERROR);
  EXPECT_EQ(core.generic(CORE_DEVICE_TRIGGER, meter), VXI11_IO_ERROR);
  ASSERT_EQ(core.docmd(bus, DOCMD_IFC_CONTROL, "", out), VXI11_OK);
  EXPECT_EQ(core.query(meter, "*IDN?"), "ACME,DMM-1,123,1.0\n");
}

TEST(BusOptions, TheGatewaysOwnAddressIsAnOption) {
  SimUnit sim({"--bus-address", "7", "--instrument", "0=ACME,X,1,1"});
  ASSERT_TRUE(sim.ready());
  Core core(sim.corePort());
  int bus = -1;
  ASSERT_EQ(core.link("gpib0", bus), VXI11_OK);
  EXPECT_EQ(core.busStatusOf(bus, 8), 7);
  EXPECT_TRUE(sim.waitForState("instruments", "0"));
}

// The links the core channel holds at once: one more is out of resources,
// and a link closed makes room again.
TEST(BusOptions, HowManyLinksItHoldsIsAnOption) {
  SimUnit sim({"--max-links", "3", "--instrument", "22=ACME,DMM-1,123,1.0"});
  ASSERT_TRUE(sim.ready());
  Core core(sim.corePort());
  std::vector<int> lids(3, -1);
  for (int& lid : lids) ASSERT_EQ(core.link("gpib0,22", lid), VXI11_OK);
  int fourth = -1;
  EXPECT_EQ(core.link("inst0", fourth), VXI11_OUT_OF_RESOURCES);
  EXPECT_EQ(core.destroy(lids[1]), VXI11_OK);
  EXPECT_EQ(core.link("inst0", fourth), VXI11_OK);
}

}  // namespace
}  // namespace gw::test
