// The whole three-link update through the real window, over the real
// library, against the simulated unit at its reset address inside the
// test's own network namespace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapter/vxi11_library.h"
#include "link/system_clock.h"
#include "record/file_record.h"
#include "record/record_reader.h"
#include "tests/lan/lan_files.h"
#include "tests/lan/operator_script.h"
#include "tests/lan/unit_namespace.h"
#include "tests/lan/unit_under_update.h"
#include "tests/support/poll.h"
#include "tests/support/process.h"
#include "tests/support/sim_unit.h"
#include "tests/support/temp_dir.h"
#include "window/frm1.h"

namespace gw::test {
namespace {

using gw::core::Control;
using gw::core::MsgAnswer;

constexpr const char* kAddress = "192.168.0.254";
constexpr double kRelinkDeadline = 30.0;
// A reboot as short as keeps the unit away for a moment: the runs added
// for interrupted updates take it, so the layer stays quick.
constexpr const char* kShortReboot = "0.3";
constexpr const char* kProgramAgain =
    "Link created to inst0\r\n"
    "Programming not finished: press Prgm Flash again.";

const std::string kRebootLines =
    "Changes saved\r\n"
    "Rebooting the unit now. Wait for the RDY LED to come back on\r\n"
    "Find and relink to the unit to complete the update process\r\n"
    "DO NOT EXIT THIS PROGRAM UNTIL TOLD TO DO SO";

struct UnitCase {
  const char* name;
  bool locked;
  const char* userIdn;  // nullptr: never set
  // The unit's time to erase and program (0: at once).
  int programMsPerMiB = 0;
};

// One unit in its namespace, the release files in a working folder, and the
// window with an operator at it.
class LanUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ns_ = unitNamespace();
    if (ns_.empty())
      GTEST_SKIP() << "needs the namespaced LAN (run through run_in_lan.sh)";
    ASSERT_FALSE(folder_.path().empty());
    WriteReleaseFiles({});
    // The library reads the images from the working folder.
    cwd_ = std::make_unique<WorkingFolder>(folder_.path());
    ASSERT_TRUE(cwd_->entered());
    window_ = std::make_unique<gw::window::Frm1>(lib_, clock_, record_, "");
    window_->show();
    op_ = std::make_unique<Operator>(*window_);
  }

  void TearDown() override {
    op_.reset();
    window_.reset();
    if (unit_) unit_->stop();
    cwd_.reset();
  }

  void WriteReleaseFiles(const std::vector<std::string>& breakage) {
    std::vector<std::string> argv = {GW_MKIMAGE_PATH, folder_.path()};
    argv.insert(argv.end(), breakage.begin(), breakage.end());
    ASSERT_EQ(runCommand(argv), 0);
  }

  void StartUnit(const UnitCase& u, const std::vector<std::string>& faults,
                 const std::vector<std::string>& extra = {},
                 const char* rebootSeconds = "1") {
    UnitProfile profile;
    profile.locked = u.locked;
    profile.userIdn = u.userIdn;
    std::vector<std::string> options = profile.simOptions(rebootSeconds);
    for (const auto& f : faults) options.insert(options.end(), {"--fault", f});
    options.insert(options.end(), extra.begin(), extra.end());
    unit_ = std::make_unique<SimUnit>(options, SimPlace{ns_, kAddress});
    ASSERT_TRUE(unit_->ready()) << "the unit did not start";
    before_ = unit_->state();
    ASSERT_EQ(before_["serial"], "7654321");
  }

  std::string Identity() const {
    return "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver 10.03.12";
  }

  // What the first link captured, as the unit held it.
  gw::core::CapturedUnit Captured(const UnitCase& u) const {
    return {kAddress,
            Identity(),
            "7654321",
            "3C:4D:5E",
            u.userIdn ? std::optional<std::string>(u.userIdn) : std::nullopt,
            static_cast<std::int16_t>(u.locked ? 1 : 0)};
  }

  // The one update of the record: the captured unit, and verified or not.
  void ExpectRecorded(const std::string& folder, const UnitCase& u,
                      bool finished) {
    gw::record::RecordContents c;
    ASSERT_TRUE(gw::record::readRecord(gw::record::recordFile(folder, 1), c));
    EXPECT_TRUE(c.ours);
    EXPECT_TRUE(c.damagedLines.empty());
    ASSERT_EQ(c.updates.size(), 1u);
    EXPECT_TRUE(c.updates[0].captured);
    EXPECT_EQ(c.updates[0].unit, Captured(u));
    ASSERT_FALSE(c.updates[0].stages.empty());
    EXPECT_EQ(c.updates[0].stages[0].stage,
              gw::core::UpdateStage::FlashStarted);
    EXPECT_EQ(c.updates[0].finished, finished);
  }

  // Find Server and the first link, with what the window must show.
  void FirstLink(const UnitCase& u) {
    ASSERT_TRUE(op_->findUnit(kAddress, kRelinkDeadline));
    EXPECT_EQ(op_->text(Control::txtResults),
              "FindServers:  1 server found\r\n"
              "Select a server and press Create Link");
    ASSERT_TRUE(op_->click(Control::cmdLink));
    EXPECT_EQ(op_->shownError(), "");
    const std::string shown = u.userIdn ? u.userIdn : Identity();
    EXPECT_EQ(op_->text(Control::txtSvrResp)
                  .rfind(shown + "\r\nMac Address = 3C:4D:5E", 0),
              0u)
        << op_->text(Control::txtSvrResp);
    EXPECT_EQ(op_->text(Control::txtResults),
              "Current firmware dated  100312 needs updating.\r\n"
              "New firmware revision date is 100825.\r\n"
              "Please verify that this is the correct unit to be updated.\r\n"
              "Next press the Program Flash Button to update this unit.");
    ASSERT_TRUE(op_->enabled(Control::cmdLdFlash));
    // The clearing is the link's last command: the unit writes its state
    // once it has answered.
    EXPECT_TRUE(unit_->waitForState("lock", "0"));
  }

  void ProgramFlash() {
    op_->answer("WARNING!", MsgAnswer::Ok);
    op_->answer("Replace Webserver HTML Pages", MsgAnswer::Yes);
    ASSERT_TRUE(op_->click(Control::cmdLdFlash));
  }

  void Relink() {
    ASSERT_TRUE(op_->findUnit(kAddress, kRelinkDeadline))
        << "the unit did not come back; the server box holds \""
        << op_->text(Control::combSrvrs) << "\"";
    ASSERT_TRUE(op_->click(Control::cmdLink));
  }

  // The unit ends with the release and with everything it had before.
  void ExpectUnitRestored(const std::string& dayBefore) {
    EXPECT_EQ(notUpdated(unit_->state(), before_, folder_.path(), dayBefore),
              "");
  }

  // The two relinks after a successful programming, ending verified.
  void CompleteAndVerify(const UnitCase& u) {
    Relink();
    EXPECT_EQ(op_->shownError(), "");
    EXPECT_EQ(op_->text(Control::txtResults), kRebootLines);
    EXPECT_EQ(op_->program().state.UpdateState, 3);
    Relink();
    EXPECT_EQ(op_->shownError(), "");
    EXPECT_EQ(op_->text(Control::txtResults), kVerified);
    const std::string shown =
        u.userIdn ? u.userIdn : op_->program().state.NewIDN;
    EXPECT_EQ(op_->text(Control::txtSvrResp)
                  .rfind(shown + "\r\nMac Address = 3C:4D:5E", 0),
              0u);
    EXPECT_EQ(op_->program().state.UpdateState, 0);
    EXPECT_TRUE(op_->unexpectedBoxes.empty()) << op_->unexpectedBoxes[0];
  }

  gw::adapter::Vxi11Library lib_;
  gw::link::SystemClock clock_;
  TempDir folder_{"gw-lan-"};
  TempDir recordFolder_{"gw-lan-record-"};
  gw::record::FileRecord record_{recordFolder_.path()};
  std::string ns_;
  std::unique_ptr<WorkingFolder> cwd_;
  std::unique_ptr<SimUnit> unit_;
  std::unique_ptr<gw::window::Frm1> window_;
  std::unique_ptr<Operator> op_;
  std::map<std::string, std::string> before_;
};

class WholeUpdate : public LanUpdate,
                    public ::testing::WithParamInterface<UnitCase> {};

TEST_P(WholeUpdate, EndsVerifiedWithTheUnitsIdentityRestored) {
  const UnitCase u = GetParam();
  const std::string dayBefore = localDate();
  // The unit owns its interface, whose hardware address follows its MAC:
  // after the reflash and after the restore the PC's neighbour cache holds
  // an address the unit no longer has.
  StartUnit(u, {},
            {"--net-device", "eth0", "--program-ms-per-mib",
             std::to_string(u.programMsPerMiB)});
  FirstLink(u);
  ProgramFlash();
  EXPECT_EQ(op_->shownError(), "");
  EXPECT_EQ(op_->text(Control::txtResults), kRebootLines);
  EXPECT_EQ(op_->program().state.UpdateState, 2);
  EXPECT_FALSE(op_->enabled(Control::cmdLdFlash));
  EXPECT_TRUE(op_->enabled(Control::cmdLink));
  EXPECT_EQ(op_->text(Control::combSrvrs), "");
  // The reflash erased what the utility now holds for the unit.
  EXPECT_EQ(unit_->state()["firmware_date"], "100825");
  EXPECT_NE(unit_->state()["serial"], "7654321");
  CompleteAndVerify(u);
  ExpectUnitRestored(dayBefore);
  ExpectRecorded(recordFolder_.path(), u, true);
}

INSTANTIATE_TEST_SUITE_P(
    Units, WholeUpdate,
    ::testing::Values(
        // Its factory image takes 4.7 s to program, longer than any step
        // but the end of a transfer may take.
        UnitCase{"locked_with_user_identity", true, "Bench 7 gateway", 100000},
        UnitCase{"locked_without_user_identity", true, nullptr},
        UnitCase{"unlocked_with_user_identity", false, "Rack A, slot 3"},
        UnitCase{"unlocked_without_user_identity", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct CurrentCase {
  const char* name;
  const char* firmwareDate;
  std::string progress;
  bool offersProgramming;
};

class CurrentFirmware : public LanUpdate,
                        public ::testing::WithParamInterface<CurrentCase> {};

// The first link clears the calibration lock; a unit that needs no update
// must not be left unlocked.
TEST_P(CurrentFirmware, LockedUnitEndsLocked) {
  const CurrentCase& c = GetParam();
  StartUnit({"locked", true, "Bench 7 gateway"}, {},
            {"--firmware-date", c.firmwareDate});
  ASSERT_TRUE(op_->findUnit(kAddress, kRelinkDeadline));
  ASSERT_TRUE(op_->click(Control::cmdLink));
  EXPECT_EQ(op_->shownError(), "");
  EXPECT_EQ(op_->text(Control::txtResults), c.progress);
  EXPECT_EQ(op_->enabled(Control::cmdLdFlash), c.offersProgramming);
  if (c.offersProgramming) {
    // Programming is still offered, so the lock stays cleared until the
    // operator declines by leaving.
    EXPECT_TRUE(unit_->waitForState("lock", "0"));
    ASSERT_TRUE(op_->click(Control::cmdExit));
  }
  EXPECT_TRUE(unit_->waitForState("lock", "1"));
  EXPECT_EQ(unit_->state()["firmware_date"], c.firmwareDate);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, CurrentFirmware,
    ::testing::Values(
        CurrentCase{"newer", "100901",
                    "Current firmware is newer than this revision date.\r\n"
                    "Press Exit to end this program.",
                    false},
        CurrentCase{"same", "100825",
                    "Current firmware dated 100825 is the same as the new "
                    "revision date.\r\n"
                    "The current firmware does not need updating.\r\n"
                    "Press Exit to end this program.",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// Where a fault strikes, what the window says, and how the operator goes on.
enum class Strikes { AtProgramming, AtSecondLink };
enum class GoOn {
  ProgramAgain,
  FixFilesThenProgramAgain,
  Relink,
  // After a partial flash: the relink finds the unit erased, and the
  // update goes on from the identity that the first link captured.
  RelinkThenProgramAgain
};

struct FaultCase {
  const char* name;
  std::vector<std::string> faults;  // gateway-sim --fault texts
  std::vector<std::string>
      breakage;             // gateway-mkimage options for broken files
  const char* removedFile;  // a release file taken away, or nullptr
  Strikes strikes;
  std::string error;   // the error line afterwards
  int stateAfter;      // UpdateState afterwards
  bool unitUntouched;  // the unit's flash and identity as before
  GoOn goOn;
  const char* rebootSeconds = "1";
};

class FaultyUpdate : public LanUpdate,
                     public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultyUpdate, SaysWhatHappenedAndLosesNothing) {
  const FaultCase& f = GetParam();
  const UnitCase u{"locked_with_user_identity", true, "Bench 7 gateway"};
  const std::string dayBefore = localDate();
  StartUnit(u, f.faults, {}, f.rebootSeconds);
  if (!f.breakage.empty()) WriteReleaseFiles(f.breakage);
  if (f.removedFile) std::remove(f.removedFile);
  FirstLink(u);
  ProgramFlash();
  if (f.strikes == Strikes::AtSecondLink) {
    ASSERT_EQ(op_->program().state.UpdateState, 2);
    Relink();
  }
  EXPECT_EQ(op_->shownError(), f.error);
  EXPECT_EQ(op_->program().state.UpdateState, f.stateAfter);
  EXPECT_EQ(op_->text(Control::txtResults).find("verified"), std::string::npos);
  if (f.unitUntouched) {
    auto now = unit_->state();
    for (const char* key : {"firmware_date", "serial", "revision", "mac",
                            "user_idn", "area_program0_crc", "saved_serial"})
      EXPECT_EQ(now[key], before_[key]) << key;
  }

  // Going on as the window tells the operator brings the update home.
  switch (f.goOn) {
    case GoOn::RelinkThenProgramAgain:
      EXPECT_NE(unit_->state()["serial"], "7654321") << "nothing was erased";
      Relink();
      EXPECT_EQ(op_->shownError(), "");
      EXPECT_EQ(op_->text(Control::txtResults), kProgramAgain);
      ASSERT_EQ(op_->program().state.UpdateState, 1);
      ASSERT_TRUE(op_->enabled(Control::cmdLdFlash));
      ProgramFlash();
      ASSERT_EQ(op_->program().state.UpdateState, 2) << op_->shownError();
      CompleteAndVerify(u);
      break;
    case GoOn::FixFilesThenProgramAgain:
      WriteReleaseFiles({});
      [[fallthrough]];
    case GoOn::ProgramAgain:
      ASSERT_TRUE(op_->enabled(Control::cmdLdFlash));
      ProgramFlash();
      ASSERT_EQ(op_->program().state.UpdateState, 2) << op_->shownError();
      CompleteAndVerify(u);
      break;
    case GoOn::Relink:
      if (f.strikes == Strikes::AtProgramming) {
        CompleteAndVerify(u);
      } else {
        Relink();
        EXPECT_EQ(op_->shownError(), "");
        ASSERT_EQ(op_->program().state.UpdateState, 3);
        Relink();
        EXPECT_EQ(op_->text(Control::txtResults), kVerified);
      }
      break;
  }
  ExpectUnitRestored(dayBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyUpdate,
    ::testing::Values(
        FaultCase{"flash_step_fails",
                  {"flash_end@100=status=105,once"},
                  {},
                  nullptr,
                  Strikes::AtProgramming,
                  "Program space 0 Program Error 105.  M5246Relr3.bin file "
                  "missing or not found",
                  1,
                  true,
                  GoOn::ProgramAgain},
        FaultCase{"boot_image_missing",
                  {},
                  {},
                  "M5231ABoot.bin",
                  Strikes::AtProgramming,
                  "Boot Block Program Error-20 File missing or not found",
                  1,
                  true,
                  GoOn::FixFilesThenProgramAgain},
        FaultCase{"factory_image_corrupt",
                  {},
                  {"--bad-crc", "M5246Relr3.bin"},
                  nullptr,
                  Strikes::AtProgramming,
                  "Program space 0 Program Error-25.  M5246Relr3.bin file "
                  "missing or not found",
                  1,
                  true,
                  GoOn::FixFilesThenProgramAgain},
        FaultCase{"web_page_load_fails",
                  {"web_end=status=110,once"},
                  {},
                  nullptr,
                  Strikes::AtProgramming,
                  "Webservice flash save error 110 - Retry.",
                  1,
                  false,
                  GoOn::ProgramAgain},
        FaultCase{"save_fails",
                  {"commit=status=107,once"},
                  {},
                  nullptr,
                  Strikes::AtProgramming,
                  "Device failed to save changes, Error 107",
                  2,
                  false,
                  GoOn::Relink},
        FaultCase{"reboot_fails",
                  {"reboot=status=110,once"},
                  {},
                  nullptr,
                  Strikes::AtProgramming,
                  "Device failed to reboot, Error 110",
                  2,
                  false,
                  GoOn::Relink},
        FaultCase{"mac_write_fails",
                  {"mac_write=status=110,once"},
                  {},
                  nullptr,
                  Strikes::AtSecondLink,
                  "Device MAC address write Error 110",
                  2,
                  false,
                  GoOn::Relink},
        FaultCase{"user_program_step_fails_after_the_factory_step",
                  {"flash_end@101=status=105,once"},
                  {},
                  nullptr,
                  Strikes::AtProgramming,
                  "Program space 1 Program Error 105",
                  1,
                  false,
                  GoOn::RelinkThenProgramAgain,
                  kShortReboot},
        FaultCase{"web_page_load_fails_then_relink",
                  {"web_end=status=110,once"},
                  {},
                  nullptr,
                  Strikes::AtProgramming,
                  "Webservice flash save error 110 - Retry.",
                  1,
                  false,
                  GoOn::RelinkThenProgramAgain,
                  kShortReboot},
        FaultCase{"unit_stops_answering",
                  {"cmd@DIAG:SN=noanswer,once"},
                  {},
                  nullptr,
                  Strikes::AtSecondLink,
                  "device Write Error-3 (DIAG:SN)",
                  2,
                  false,
                  GoOn::Relink}),
    [](const auto& info) { return std::string(info.param.name); });

// A link click that ends early (its interface query fails) leaves Prgm
// Flash disabled, though the link before offered it: nobody has shown who
// answers.  A link that goes through offers it again, and the update goes
// on to the end.
TEST_F(LanUpdate, ALinkThatEndsEarlyLeavesPrgmFlashDisabledUntilARelink) {
  const UnitCase u{"locked_with_user_identity", true, "Bench 7 gateway"};
  const std::string dayBefore = localDate();
  // A link asks the interface's name twice: the query, then the library
  // for the link to it.  The first link's two go by.
  StartUnit(u, {"interface_name=status=5,once,skip=2"});
  FirstLink(u);
  ASSERT_TRUE(op_->click(Control::cmdLink));
  EXPECT_EQ(op_->shownError(), "Interface name query error 5 - Retry");
  EXPECT_FALSE(op_->enabled(Control::cmdLdFlash));

  ASSERT_TRUE(op_->click(Control::cmdLink));
  EXPECT_EQ(op_->shownError(), "");
  EXPECT_TRUE(op_->enabled(Control::cmdLdFlash));
  ProgramFlash();
  ASSERT_EQ(op_->program().state.UpdateState, 2) << op_->shownError();
  CompleteAndVerify(u);
  ExpectUnitRestored(dayBefore);
  ExpectRecorded(recordFolder_.path(), u, true);
}

// A unit whose restore was cut once its serial number and MAC address were
// saved back: it shows them, unlocked, without its user identity, on the
// release already.  The record holds its programmed update; the first link
// of a new window offers to finish it, and the unit ends with all of it.
TEST_F(LanUpdate, AHalfRestoredUnitIsFinishedFromTheRecord) {
  const UnitCase u{"locked_with_user_identity", true, "Bench 7 gateway"};
  StartUnit({"half_restored", false, nullptr}, {},
            {"--firmware-date", "100825", "--revision", "00.03"}, kShortReboot);
  gw::record::FileRecord earlier(recordFolder_.path());
  std::string id;
  ASSERT_TRUE(earlier.began(kAddress, Identity(), "7654321", id));
  ASSERT_TRUE(earlier.lock(id, 1));
  ASSERT_TRUE(earlier.lockChange(id, gw::core::LockChange::Cleared));
  ASSERT_TRUE(earlier.userIdentity(id, std::string(u.userIdn)));
  ASSERT_TRUE(earlier.mac(id, "3C:4D:5E"));
  ASSERT_TRUE(earlier.stage(id, gw::core::UpdateStage::FlashStarted));
  ASSERT_TRUE(earlier.stage(id, gw::core::UpdateStage::Programmed));

  ASSERT_TRUE(op_->findUnit(kAddress, kRelinkDeadline));
  op_->answer("Finish an interrupted update", MsgAnswer::Yes);
  ASSERT_TRUE(op_->click(Control::cmdLink));
  EXPECT_EQ(op_->boxesShown,
            std::vector<std::string>{"Finish an interrupted update"});
  EXPECT_EQ(op_->shownError(), "");
  EXPECT_EQ(op_->text(Control::txtResults), kRebootLines);
  EXPECT_EQ(op_->program().state.UpdateState, 3);
  Relink();
  EXPECT_EQ(op_->shownError(), "");
  EXPECT_EQ(op_->text(Control::txtResults), kVerified);
  EXPECT_EQ(op_->program().state.UpdateState, 0);
  EXPECT_TRUE(op_->unexpectedBoxes.empty()) << op_->unexpectedBoxes[0];

  State held;
  for (const std::string prefix : {"", "saved_"}) {
    held[prefix + "serial"] = "7654321";
    held[prefix + "mac"] = "3C:4D:5E";
    held[prefix + "revision"] = "00.03";
    held[prefix + "lock"] = "1";
    held[prefix + "user_idn_set"] = "1";
    held[prefix + "user_idn"] = u.userIdn;
  }
  held["firmware_date"] = "100825";
  EXPECT_EQ(differences(unit_->state(), held), "");
  ExpectRecorded(recordFolder_.path(), u, true);
}

// Exit after a partial flash: the unit has lost its identity, and only the
// program (and the record) hold it.
TEST_F(LanUpdate, ExitAfterAPartialFlashAsksAndNoKeepsEverything) {
  const UnitCase u{"locked_with_user_identity", true, "Bench 7 gateway"};
  StartUnit(u, {"flash_end@101=status=105,once"}, {}, kShortReboot);
  FirstLink(u);
  ProgramFlash();
  ASSERT_EQ(op_->shownError(), "Program space 1 Program Error 105");
  ASSERT_NE(unit_->state()["serial"], "7654321");
  const auto kept = op_->program().state;

  op_->answer("Update not complete", MsgAnswer::No);
  ASSERT_TRUE(op_->click(Control::cmdExit));
  EXPECT_EQ(op_->boxesShown.back(), "Update not complete");
  EXPECT_TRUE(window_->isVisible());
  const auto& now = op_->program().state;
  EXPECT_FALSE(now.Quitting);
  EXPECT_EQ(now.UpdateState, 1);
  EXPECT_EQ(now.OldIDN, kept.OldIDN);
  EXPECT_EQ(now.SNstring, "7654321");
  EXPECT_EQ(now.macaddr, kept.macaddr);
  EXPECT_EQ(now.userIDN, "Bench 7 gateway");
  EXPECT_EQ(now.Lockstate, 1);
  EXPECT_EQ(now.budlink, kept.budlink);

  // The operator goes on, and nothing was lost.
  Relink();
  EXPECT_EQ(op_->text(Control::txtResults), kProgramAgain);
  ProgramFlash();
  ASSERT_EQ(op_->program().state.UpdateState, 2) << op_->shownError();
  CompleteAndVerify(u);
  ExpectUnitRestored(localDate());
  ExpectRecorded(recordFolder_.path(), u, true);
}

// Runs the whole update in a program of its own (update-walk) with its
// record under `stateHome`, and kills it with SIGKILL as soon as the
// factory step has reached the unit.  The unit's user program step must
// keep the program waiting.
void killWalkAfterTheFactoryStep(SimUnit& unit, const std::string& stateHome) {
  killAfterTheFactoryStep(
      unit, spawn({"env", "XDG_STATE_HOME=" + stateHome, GW_UPDATE_WALK_PATH,
                   "--address", kAddress}));
}

// The PC fails right after the factory step reached the unit: the record
// already holds what the unit had, whole and readable.
TEST_F(LanUpdate, KilledAfterTheFactoryStepTheRecordHoldsTheUnit) {
  const UnitCase u{"locked_with_odd_user_identity", true,
                   "Bench \"7\", rack\\B"};
  StartUnit(u, {"flash_begin@101=slow=2000"}, {}, kShortReboot);
  TempDir state("gw-lan-state-");
  killWalkAfterTheFactoryStep(*unit_, state.path());
  ExpectRecorded(state.path() + "/gateway-update", u, false);
}

// A new run of the window on the same record meets the erased unit, asks
// which update it is, and finishes the one its label names.
TEST_F(LanUpdate, KilledAfterTheFactoryStepANewWindowFinishesTheUpdate) {
  const UnitCase u{"locked_with_odd_user_identity", true,
                   "Bench \"7\", rack\\B"};
  StartUnit(u, {"flash_begin@101=slow=2000"}, {}, kShortReboot);
  // The killed run writes the record this test's window reads.
  TempDir state("gw-lan-state-");
  ASSERT_EQ(::symlink(recordFolder_.path().c_str(),
                      (state.path() + "/gateway-update").c_str()),
            0);
  killWalkAfterTheFactoryStep(*unit_, state.path());

  ASSERT_TRUE(op_->findUnit(kAddress, kRelinkDeadline));
  op_->readsLabel("7654321");
  ASSERT_TRUE(op_->click(Control::cmdLink));
  EXPECT_EQ(op_->boxesShown, std::vector<std::string>{"Which unit is this?"});
  EXPECT_EQ(op_->shownError(), "");
  EXPECT_EQ(op_->text(Control::txtResults),
            "Update of serial 7654321 taken on.\r\n"
            "Its programming did not finish.\r\n"
            "Press Prgm Flash to program the unit again.");
  ProgramFlash();
  ASSERT_EQ(op_->program().state.UpdateState, 2) << op_->shownError();
  CompleteAndVerify(u);
  ExpectUnitRestored(localDate());
  ExpectRecorded(recordFolder_.path(), u, true);
  EXPECT_THAT(op_->unexpectedBoxes, ::testing::IsEmpty());
}

// Another unit of the same model that needs the update, with `extra`
// options: serial 1111111, MAC 11:22:33, its label read as such.
std::vector<std::string> otherUnitOptions(
    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> options = {
      "--reboot-seconds", kShortReboot, "--serial",
      "1111111",          "--mac",      "11:22:33",
      "--revision",       "00.02",      "--firmware-date",
      "100312",           "--lock",     "1",
      "--user-idn",       "Bench 8",    "--cal-date",
      "2009-05-01"};
  options.insert(options.end(), extra.begin(), extra.end());
  return options;
}

// After a partial flash another unit is put at the address: it is refused
// and left exactly as it was; the unit being updated comes back, and the
// update ends verified.
TEST_F(LanUpdate, AnotherUnitAfterAPartialFlashIsRefusedAndUntouched) {
  UnitSwap swap;
  if (!swap.possible()) GTEST_SKIP() << "needs the LAN's spare namespace";
  const UnitCase u{"locked_with_user_identity", true, "Bench 7 gateway"};
  StartUnit(u, {"flash_end@101=status=105,once"}, {}, kShortReboot);
  FirstLink(u);
  ProgramFlash();
  ASSERT_EQ(op_->shownError(), "Program space 1 Program Error 105");

  ASSERT_TRUE(swap.toSpare());
  SimUnit other(otherUnitOptions(), SimPlace{spareNamespace(), kAddress});
  ASSERT_TRUE(other.ready()) << "the other unit did not start";
  const auto otherBefore = other.heldState();
  Relink();
  EXPECT_THAT(op_->text(Control::txtResults),
              ::testing::HasSubstr("A different unit answered than the one "
                                   "identified on the first link."));
  EXPECT_FALSE(op_->enabled(Control::cmdLdFlash));
  EXPECT_EQ(other.heldState(), otherBefore) << "the other unit was changed";
  EXPECT_TRUE(other.stop());

  ASSERT_TRUE(swap.toUnit());
  Relink();
  EXPECT_EQ(op_->text(Control::txtResults), kProgramAgain);
  ProgramFlash();
  ASSERT_EQ(op_->program().state.UpdateState, 2) << op_->shownError();
  CompleteAndVerify(u);
  ExpectUnitRestored(localDate());
  ExpectRecorded(recordFolder_.path(), u, true);
}

// After Prgm Flash an erased unit is put at the address that another,
// unfinished update of the record may be, and its label names that update:
// nothing is written to it, and as the flash may have reached it instead,
// this update goes back to programming.  Its own unit, named by its label
// once it is back, is programmed again and ends verified.
TEST_F(LanUpdate, AnotherUpdatesUnitNamedAfterTheFlashSendsTheUpdateBack) {
  UnitSwap swap;
  if (!swap.possible()) GTEST_SKIP() << "needs the LAN's spare namespace";
  const UnitCase u{"locked_with_user_identity", true, "Bench 7 gateway"};
  StartUnit(u, {}, {}, kShortReboot);

  // The other unit's update, killed once its factory step had erased it,
  // in the record this test's window reads.
  ASSERT_TRUE(swap.toSpare());
  SimUnit other(otherUnitOptions({"--fault", "flash_begin@101=slow=2000"}),
                SimPlace{spareNamespace(), kAddress});
  ASSERT_TRUE(other.ready()) << "the other unit did not start";
  TempDir state("gw-lan-state-");
  ASSERT_EQ(::symlink(recordFolder_.path().c_str(),
                      (state.path() + "/gateway-update").c_str()),
            0);
  killWalkAfterTheFactoryStep(other, state.path());
  ASSERT_TRUE(swap.toUnit());

  FirstLink(u);
  ProgramFlash();
  ASSERT_EQ(op_->program().state.UpdateState, 2) << op_->shownError();

  ASSERT_TRUE(swap.toSpare());
  const auto otherBefore = other.heldState();
  op_->readsLabel("1111111");
  Relink();
  EXPECT_EQ(op_->boxesShown.back(), "Which unit is this?");
  EXPECT_THAT(op_->text(Control::txtResults),
              ::testing::HasSubstr("nothing of this update was written to it"));
  EXPECT_EQ(other.heldState(), otherBefore) << "the other unit was changed";
  EXPECT_FALSE(op_->enabled(Control::cmdLdFlash));
  EXPECT_TRUE(other.stop());

  ASSERT_TRUE(swap.toUnit());
  op_->readsLabel("7654321");
  Relink();
  EXPECT_EQ(op_->boxesShown.back(), "Which unit is this?");
  EXPECT_EQ(op_->text(Control::txtResults), kProgramAgain);
  EXPECT_EQ(op_->program().state.UpdateState, 1);
  ASSERT_TRUE(op_->enabled(Control::cmdLdFlash));
  ProgramFlash();
  ASSERT_EQ(op_->program().state.UpdateState, 2) << op_->shownError();
  CompleteAndVerify(u);
  ExpectUnitRestored(localDate());
  EXPECT_THAT(op_->unexpectedBoxes, ::testing::IsEmpty());

  // The record: the other unit's update still unfinished, this one
  // programmed, sent back, programmed again and verified.
  gw::record::RecordContents c;
  ASSERT_TRUE(gw::record::readRecord(
      gw::record::recordFile(recordFolder_.path(), 1), c));
  ASSERT_EQ(c.updates.size(), 2u);
  EXPECT_FALSE(c.updates[0].finished);
  EXPECT_TRUE(c.updates[1].finished);
  std::vector<gw::core::UpdateStage> stages;
  for (const auto& s : c.updates[1].stages) stages.push_back(s.stage);
  using gw::core::UpdateStage;
  EXPECT_THAT(stages, ::testing::ElementsAre(
                          UpdateStage::FlashStarted, UpdateStage::Programmed,
                          UpdateStage::FlashAgain, UpdateStage::Programmed,
                          UpdateStage::Restored, UpdateStage::Saved,
                          UpdateStage::Verified));
}

}  // namespace
}  // namespace gw::test
