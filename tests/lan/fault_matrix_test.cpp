// The fault matrix end to end: for each case of the table, the simulated
// unit at its reset address fails one library operation once, at one link
// of the update, and an operator at the real window goes on as the window
// lets them.  Each run checks that every call and every click returns
// within the library's stated bound, that the window shows the failure's
// text, that an operator who stops where the program lets them leaves the
// unit as it was, and that going on ends verified with everything the unit
// held, as the update record holds it too.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "adapter/vxi11_library.h"
#include "record/file_record.h"
#include "record/history.h"
#include "record/record_reader.h"
#include "tests/lan/fault_matrix_cases.h"
#include "tests/lan/lan_files.h"
#include "tests/lan/operator_script.h"
#include "tests/lan/quick_clock.h"
#include "tests/lan/timed_library.h"
#include "tests/lan/unit_namespace.h"
#include "tests/lan/unit_under_update.h"
#include "tests/support/counts.h"
#include "tests/support/process.h"
#include "tests/support/sim_unit.h"
#include "tests/support/temp_dir.h"
#include "vxi11/vxi11.h"
#include "window/frm1.h"

namespace gw::test {
namespace {

using core::Control;
using core::MsgAnswer;

constexpr const char* kAddress = "192.168.0.254";
// Short time-outs keep a unit that does not answer from costing seconds.
constexpr LibraryTimeouts kTimeouts{600, 600, 400};
// A run that takes more steps than this is going round in circles.
constexpr int kMaxActions = 24;
constexpr std::chrono::seconds kFindDeadline{20};
constexpr std::chrono::seconds kRebootDeadline{10};

// The unit: locked, with a user identity, so the update has everything to
// lose.
const UnitProfile kUnit;
const char* const kSerial = kUnit.serial;
const char* const kMac = kUnit.mac;
const char* const kUserIdn = kUnit.userIdn;
const char* const kIdentity =
    "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver 10.03.12";

// One run of the program: its window and the operator at it.
struct ProgramRun {
  ProgramRun(core::InstrumentLibrary& lib, core::Clock& clock,
             core::UpdateRecord& record)
      : window(lib, clock, record, "") {
    window.show();
    op = std::make_unique<Operator>(window);
  }
  window::Frm1 window;
  std::unique_ptr<Operator> op;
};

class FaultMatrix : public ::testing::TestWithParam<MatrixCase> {
 protected:
  void SetUp() override {
    ns_ = unitNamespace();
    if (ns_.empty())
      GTEST_SKIP() << "needs the namespaced LAN (run through run_in_lan.sh)";
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_EQ(runCommand({GW_MKIMAGE_PATH, folder_.path()}), 0);
    // The library reads the images from the working folder.
    cwd_ = std::make_unique<WorkingFolder>(folder_.path());
    ASSERT_TRUE(cwd_->entered());
    vxi11_test_options options{};
    options.connect_timeout_ms = kTimeouts.connectMs;
    options.io_timeout_ms = kTimeouts.ioMs;
    options.discovery_ms = kTimeouts.discoveryMs;
    vxi11_set_test_options(&options);

    std::vector<std::string> unit = kUnit.simOptions("0.2");
    unit.insert(unit.end(), {"--fault", GetParam().fault()});
    unit_ = std::make_unique<SimUnit>(unit, SimPlace{ns_, kAddress});
    ASSERT_TRUE(unit_->ready()) << "the unit did not start";
    before_ = unit_->state();
    ASSERT_EQ(before_["serial"], kSerial);
    dayBefore_ = localDate();
    startProgram();
  }

  void TearDown() override {
    run_.reset();
    if (unit_) unit_->stop();
    vxi11_set_test_options(nullptr);
    cwd_.reset();
  }

  Operator& op() { return *run_->op; }
  const core::ProgramState& program() { return run_->op->program().state; }

  void startProgram() {
    if (run_) {
      EXPECT_TRUE(op().unexpectedBoxes.empty()) << op().unexpectedBoxes[0];
    }
    run_.reset();
    run_ = std::make_unique<ProgramRun>(timed_, clock_, record_);
  }

  // --- what the operator does

  // Clicks as the operator does, holding the click against the bounds of
  // the library calls it made, and noting the fault where it strikes.
  void timedClick(Control c) {
    const std::size_t mark = timed_.calls().size();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(op().click(c)) << core::controlName(c) << " is disabled";
    const auto took = std::chrono::steady_clock::now() - start;
    std::chrono::milliseconds bound{0};
    for (std::size_t i = mark; i < timed_.calls().size(); ++i)
      bound += timed_.calls()[i].bound;
    expectWithinBound(took, bound,
                      "click on " + std::string(core::controlName(c)));
    noteStrike(mark, [&] {
      EXPECT_EQ(op().shownError(), GetParam().expectedError())
          << "the error line after the click that met the fault";
    });
  }

  // Find Server until the unit is found, or the address typed in; then
  // Select and Create Link.  True when the link stands.
  bool findAndLink() {
    if (GetParam().op.addressTyped) {
      run_->window.setText(Control::combSrvrs, kAddress);
    } else {
      const auto deadline = std::chrono::steady_clock::now() + kFindDeadline;
      do {
        timedClick(Control::cmdFindSrvrs);
      } while (op().text(Control::combSrvrs) != kAddress &&
               std::chrono::steady_clock::now() < deadline);
      if (op().text(Control::combSrvrs) != kAddress) {
        ADD_FAILURE() << "the unit was not found: " << windowText();
        return false;
      }
    }
    timedClick(Control::cmdLink);
    const bool linked = !op().errorShown() && program().budlink != 0;
    if (linked) idle();
    return linked;
  }

  // The operator waits at the window long enough for two upkeep ticks:
  // the first after traffic only clears the flag, the second keeps the
  // link alive.  Fired through the window's own timer, whose 64 s the test
  // does not wait for.  A tick says nothing, whatever its keep-alive met.
  void idle() {
    auto* timer = run_->window.findChild<QTimer*>("Timer2");
    ASSERT_NE(timer, nullptr);
    for (int tick = 0; tick < 2; ++tick) {
      const std::string shownBefore = windowText();
      const std::size_t mark = timed_.calls().size();
      ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
      QApplication::processEvents();
      EXPECT_EQ(windowText(), shownBefore) << "a tick changed the window";
      noteStrike(mark, [] {});
    }
  }

  void programFlash() {
    op().answer("WARNING!", MsgAnswer::Ok);
    op().answer("Replace Webserver HTML Pages", MsgAnswer::Yes);
    timedClick(Control::cmdLdFlash);
  }

  // After the fault: the operator tries to stop.  The program asks first
  // when quitting would lose what only it holds; No goes on.  Where it
  // lets the operator quit, the unit must be whole: as before the update,
  // or updated and verified.  True when the program quit.
  bool tryToStop() {
    op().answer("Update not complete", MsgAnswer::No);
    timedClick(Control::cmdExit);
    if (!program().Quitting) {
      EXPECT_EQ(op().boxesShown.back(), "Update not complete");
      return false;
    }
    const State now = unit_->state();
    expectNothingLost(unitAsBefore(now) || unitUpdated(now),
                      "the program let the operator quit with the unit "
                      "neither as before nor updated:" +
                          notAsBefore(now));
    return true;
  }

  // --- the fault

  // Notes whether the calls since `mark` met the fault, and if so checks
  // `atStrike` and where it struck.
  template <class Check>
  void noteStrike(std::size_t mark, Check atStrike) {
    if (struck_) return;
    const MatrixCase& c = GetParam();
    for (std::size_t i = mark; i < timed_.calls().size(); ++i) {
      const auto& call = timed_.calls()[i];
      if (call.op != c.op.call || call.status != c.seenStatus()) continue;
      struck_ = true;
      addCount("e2e_faults");
      EXPECT_EQ(unit_->stateValue("reboots"), std::to_string(c.op.link - 1))
          << "the fault struck at another link than its own";
      atStrike();
      return;
    }
  }

  // A reboot that reached the unit keeps it away a moment: the operator
  // waits for it to come back, as the window tells them.
  void waitForReboot(std::size_t mark, const std::string& bootsBefore) {
    for (std::size_t i = mark; i < timed_.calls().size(); ++i) {
      const auto& call = timed_.calls()[i];
      if (call.op == "reboot" && call.status <= 0) {
        const int boots = std::stoi(bootsBefore) + 1;
        EXPECT_TRUE(unit_->waitForState("reboots", std::to_string(boots),
                                        kRebootDeadline))
            << "the unit did not come back from its reboot";
        return;
      }
    }
  }

  // --- what the unit holds

  std::string notAsBefore(const State& now) const {
    return gw::test::notAsBefore(now, before_, folder_.path());
  }
  bool unitAsBefore(const State& now) const { return notAsBefore(now).empty(); }

  std::string notUpdated(const State& now) const {
    return gw::test::notUpdated(now, before_, folder_.path(), dayBefore_);
  }
  bool unitUpdated(const State& now) const { return notUpdated(now).empty(); }

  // Every update whose flash started holds the unit as it was, never an
  // erased one; one that a failed capture ended before any flash holds
  // nothing but the unit's own values; and the last one reached
  // "verified".
  void expectRecorded() {
    record::RecordContents c;
    ASSERT_TRUE(
        record::readRecord(record::recordFile(recordFolder_.path(), 1), c));
    ASSERT_FALSE(c.updates.empty());
    const core::CapturedUnit unit{kAddress, kIdentity, kSerial,
                                  kMac,     kUserIdn,  1};
    for (const auto& u : c.updates) {
      const auto holdsOrLacks = [](const std::string& got,
                                   const std::string& want) {
        return got.empty() || got == want;
      };
      const bool ownValues = holdsOrLacks(u.unit.identity, unit.identity) &&
                             holdsOrLacks(u.unit.serial, unit.serial) &&
                             holdsOrLacks(u.unit.mac, unit.mac);
      expectNothingLost(
          record::flashStarted(u) ? u.captured && u.unit == unit : ownValues,
          "the record's update " + u.id + " does not hold the unit's identity");
    }
    EXPECT_TRUE(c.updates.back().finished);
  }

  std::string windowText() {
    return "error line \"" + op().shownError() + "\", progress \"" +
           op().text(Control::txtResults) + "\"";
  }

  adapter::Vxi11Library lib_;
  TimedLibrary timed_{lib_, kTimeouts};
  QuickClock clock_;
  TempDir folder_{"gw-matrix-"};
  TempDir recordFolder_{"gw-matrix-record-"};
  // Shared by the runs of the program: a program started again is another
  // process, whose updates the process id tells apart within a second;
  // here the one writer numbers them.
  record::FileRecord record_{recordFolder_.path()};
  std::unique_ptr<WorkingFolder> cwd_;
  std::string ns_;
  std::unique_ptr<SimUnit> unit_;
  State before_;
  std::string dayBefore_;
  std::unique_ptr<ProgramRun> run_;
  bool struck_ = false;
};

TEST_P(FaultMatrix, ReturnsInTimeSaysSoAndLosesNothing) {
  bool linked = false;
  bool stopTried = false;
  bool done = false;
  for (int action = 0; action < kMaxActions && !done; ++action) {
    const std::size_t mark = timed_.calls().size();
    const std::string boots = unit_->stateValue("reboots");
    const bool struckBefore = struck_;
    if (op().text(Control::txtResults) == kVerified) {
      // The end of the update: Exit asks nothing.
      timedClick(Control::cmdExit);
      EXPECT_TRUE(program().Quitting) << "Exit after the verified update";
      done = true;
    } else if (linked && op().enabled(Control::cmdLdFlash)) {
      linked = false;
      programFlash();
    } else {
      linked = findAndLink();
    }
    waitForReboot(mark, boots);
    if (!done && struck_ && !struckBefore && !stopTried) {
      stopTried = true;
      if (tryToStop()) {
        // Stopped; an update that was not finished starts again with the
        // program.
        done = unitUpdated(unit_->state());
        if (!done) startProgram();
        linked = false;
      }
    }
  }
  ASSERT_TRUE(done) << "the operator did not get to the end in " << kMaxActions
                    << " steps: " << windowText();
  EXPECT_TRUE(struck_) << "the fault " << GetParam().fault()
                       << " never struck: no " << GetParam().op.call
                       << " returned " << GetParam().seenStatus();
  const State now = unit_->state();
  expectNothingLost(unitUpdated(now),
                    "the unit after the update:" + notUpdated(now));
  expectRecorded();
  EXPECT_TRUE(op().unexpectedBoxes.empty()) << op().unexpectedBoxes[0];
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultMatrix,
                         ::testing::ValuesIn(matrixCases()),
                         [](const auto& info) { return info.param.name(); });

}  // namespace
}  // namespace gw::test
