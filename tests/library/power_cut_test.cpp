// A unit that loses power in the middle of a flash step: the area keeps its
// old content or says it is invalid, nothing else of the unit changes, and
// the next attempt programs it.
#include <signal.h>

#include <cstdio>
#include <string>

#include "tests/library/unit_fixture.h"
#include "tests/support/counts.h"
#include "tools/release_files.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

struct CutCase {
  const char* name;
  const char* fault;
  const char* areaAfterCut;  // the state file's area_program0_crc
};
void PrintTo(const CutCase& row, std::ostream* out) { *out << row.name; }

// The factory image's CRC-32 as the state file writes it.
std::string factoryCrc() {
  const auto bytes = tools::releaseImages()[1].bytes;
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[28], bytes[29],
                bytes[30], bytes[31]);
  return text;
}

class PowerCut : public OnSimUnit,
                 public ::testing::WithParamInterface<CutCase> {
 protected:
  void SetUp() override {
    startUnit({"--fault", GetParam().fault, "--reboot-seconds", "0.2"});
  }
};

TEST_P(PowerCut, LeavesTheAreaOldOrInvalidAndTheNextAttemptProgramsIt) {
  linkUnit();
  unit_->forgetReady();
  EXPECT_EQ(vxi11_flash_file(100, "M5246Relr3.bin"), VXI11_E_DISCONNECTED);
  ASSERT_TRUE(unit_->waitReadyAgain(std::chrono::seconds(5)));
  expectState("reboots", "1");
  const auto cut = unit_->state();
  expectNothingLost(
      cut.at("area_program0_crc") == GetParam().areaAfterCut &&
          cut.at("firmware_date") == "100312" && cut.at("serial") == "1234567",
      std::string("after the cut: area ") + cut.at("area_program0_crc") +
          ", firmware date " + cut.at("firmware_date"));

  vxi11_disconnect();
  linkUnit();
  EXPECT_EQ(vxi11_flash_file(100, "M5246Relr3.bin"), VXI11_OK);
  expectState("area_program0_crc", factoryCrc());
  expectState("firmware_date", "100825");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PowerCut,
    ::testing::Values(
        CutCase{"WhileSendingAChunk", "flash_chunk@100=powercut,once", "none"},
        CutCase{"WhileProgramming", "flash_end@100=powercut,once", "invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

// A power cut between any two calls (the sim's SIGUSR1): the unit drops its
// connections at once and comes back with what it had saved, nothing more.
TEST_F(OnSimUnit, APowerCutAtAnyInstantKeepsOnlyWhatWasSaved) {
  startUnit({"--reboot-seconds", "0.2", "--user-idn", "Bench 7"});
  const std::int32_t link = linkUnit();
  query(link, "CAL:IDN Bench 9");
  query(link, "*SAV 0");
  query(link, "DIAG:SN 7654321");  // not saved
  expectState("serial", "7654321");
  unit_->forgetReady();
  ASSERT_EQ(::kill(unit_->pid(), SIGUSR1), 0);
  ASSERT_TRUE(unit_->waitReadyAgain(std::chrono::seconds(5)));
  expectState("reboots", "1");
  expectState("serial", "1234567");
  expectState("user_idn", "Bench 9");
  // The link went with the power.
  int status = 0;
  query(link, "DIAG:IDN?", &status);
  EXPECT_NE(status, VXI11_OK);
}

// A unit that takes longer to program than the library waits: the call
// gives up, the unit goes on programming, and power lost before it is done
// leaves the area half written, so the next link finds it invalid.
TEST_F(OnSimUnit, PowerLostWhileASlowUnitProgramsLeavesTheAreaInvalid) {
  startUnit({"--reboot-seconds", "0.2", "--program-ms-per-mib", "600000"});
  linkUnit();
  EXPECT_EQ(vxi11_flash_file(100, "M5246Relr3.bin"), VXI11_E_TIMEOUT);
  unit_->forgetReady();
  ASSERT_EQ(::kill(unit_->pid(), SIGUSR1), 0);
  ASSERT_TRUE(unit_->waitReadyAgain(std::chrono::seconds(5)));
  expectState("area_program0_crc", "invalid");
}

}  // namespace
}  // namespace gw::test
