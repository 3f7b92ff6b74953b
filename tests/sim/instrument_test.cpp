// An instrument's IEEE 488.2 status as its messages, reads, serial polls
// and clears change it, and the service requests it raises.
#include "sim/bus/instrument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gw::test {
namespace {

using namespace gw::sim::bus;

Instrument dmm() { return Instrument({{22, -1}, "ACME,DMM-1,123,1.0"}); }

// The whole response waiting, read to its end.
std::string readOut(Instrument& i) {
  std::string response = i.output();
  i.responseRead();
  return response;
}

struct Exchange {
  const char* name;
  std::vector<std::string> messages;  // written in turn, each read out
  std::string lastResponse;           // of the last message
  int stb;                            // *STB?'s value afterwards
  int esr;                            // the event status register then
};
void PrintTo(const Exchange& row, std::ostream* out) { *out << row.name; }

class Messages : public testing::TestWithParam<Exchange> {};

TEST_P(Messages, AnswerAndLeaveTheirStatus) {
  Instrument i = dmm();
  std::string response;
  for (const std::string& m : GetParam().messages) {
    i.receive(m);
    response = readOut(i);
  }
  EXPECT_EQ(response, GetParam().lastResponse);
  EXPECT_EQ(i.statusByte(), GetParam().stb);
  EXPECT_EQ(i.eventStatus(), GetParam().esr);
}

INSTANTIATE_TEST_SUITE_P(
    Instrument, Messages,
    testing::Values(
        Exchange{"Identity", {"*IDN?\n"}, "ACME,DMM-1,123,1.0\n", 0, 0},
        Exchange{"Measurement", {"MEAS?"}, "+1.000000E+00\n", 0, 0},
        Exchange{"RegistersReadBack",
                 {"*ESE 36;*SRE 48", "*ESE?;*SRE?"},
                 "36;48\n",
                 0,
                 0},
        Exchange{"SreIgnoresBitSix", {"*SRE 255", "*SRE?"}, "191\n", 0, 0},
        Exchange{"OpcSetsBitZeroAndEsrClearsIt",
                 {"*OPC", "*ESR?", "*ESR?"},
                 "0\n",
                 0,
                 0},
        Exchange{"EnabledEventSetsEsb", {"*ESE 1;*OPC"}, "", 0x20, 1},
        Exchange{"ClsClearsEvents", {"*ESE 1;*OPC", "*CLS"}, "", 0, 0},
        Exchange{"UnknownCommandIsACommandError", {"FOO:BAR 3"}, "", 0, 0x20},
        Exchange{"QueryWithArgumentIsACommandError", {"*IDN? 1"}, "", 0, 0x20},
        Exchange{"BadRegisterValueIsACommandError", {"*ESE 256"}, "", 0, 0x20},
        Exchange{"StbShowsMssWhileTheSummaryHolds",
                 {"*ESE 1;*SRE 32;*OPC", "*STB?"},
                 "96\n",
                 0x60,
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstrumentStatus, MavHoldsWhileAResponseWaitsAndANewMessageLosesIt) {
  Instrument i = dmm();
  i.receive("*IDN?");
  EXPECT_EQ(i.statusByte(), kMav);
  // Written over: the response is gone and the query error says so.
  i.receive("*OPC");
  EXPECT_FALSE(i.hasResponse());
  EXPECT_EQ(i.eventStatus(), kQye | kOpc);
  i.receive("MEAS?");
  i.clear();
  EXPECT_EQ(i.statusByte(), 0);
}

TEST(InstrumentStatus, RaisesOneServiceRequestPerNewReason) {
  Instrument i = dmm();
  i.receive("*ESE 1;*SRE 32");
  EXPECT_FALSE(i.takeServiceRequest());
  i.receive("*OPC");
  EXPECT_TRUE(i.requestingService());
  EXPECT_TRUE(i.takeServiceRequest());
  EXPECT_FALSE(i.takeServiceRequest());
  // The serial poll answers RQS once and clears it; the reason stays, and
  // no new request comes of it.
  EXPECT_EQ(i.serialPoll(), kEsb | kRqs);
  EXPECT_EQ(i.serialPoll(), kEsb);
  EXPECT_FALSE(i.requestingService());
  i.receive("*OPC");
  EXPECT_FALSE(i.takeServiceRequest());
  // Cleared, then a new reason: a new request.
  i.receive("*ESR?");
  readOut(i);
  i.receive("*OPC");
  EXPECT_TRUE(i.takeServiceRequest());
}

TEST(InstrumentStatus, MavRequestsServiceUntilTheResponseIsRead) {
  Instrument i = dmm();
  i.receive("*SRE 16");
  for (int round = 0; round < 3; ++round) {
    i.receive("MEAS?");
    EXPECT_TRUE(i.takeServiceRequest()) << round;
    EXPECT_EQ(i.serialPoll(), kMav | kRqs) << round;
    readOut(i);
    EXPECT_EQ(i.statusByte(), 0) << round;
  }
}

}  // namespace
}  // namespace gw::test
