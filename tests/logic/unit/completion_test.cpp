/*
 * Checks the last two steps of an update through UpdateState. CompletionBranch restores the
 * identity, saves and reboots, which moves state 2 to 3; after a relink, VerificationBranch reads
 * the identity and MAC address back and moves 3 to 0. A failure in either leaves or puts the state
 * at 2, so that the next link repeats the restore. The tests put a harness into the starting
 * state, script one failing reply where needed, run a branch and compare state, calls and window
 * text.
 */
#include "unit/completion.h"

#include <gtest/gtest.h>

#include "core/messages.h"
#include "shell/shell.h"
#include "tests/logic/update/linked_unit.h"
#include "update/restore_identity.h"

namespace gw::test {
namespace {

using gw::core::Control;

// Expected after a failed restore, save or reboot and after a failed verification alike, since
// each of them is mended by the same relink.
const std::string kRestoreAgain =
    "Update not complete: relink to restore the identity.";
const std::string kDoNotExit = "DO NOT EXIT THIS PROGRAM UNTIL TOLD TO DO SO";
// Compared as a whole and in order, so an extra line in the progress window fails the test as well
// as a missing one.
const std::vector<std::string> kFourLines = {
    "Changes saved",
    "Rebooting the unit now. Wait for the RDY LED to come back on",
    "Find and relink to the unit to complete the update process",
    "DO NOT EXIT THIS PROGRAM UNTIL TOLD TO DO SO"};

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    linkedUnit(h, 2);
    // Puts an old line in the progress window, so the exact comparisons also prove that the branch
    // replaced it.
    gw::core::SetProgress(h.program, "Link created to inst0");
  }
  std::size_t count(const std::string& op) const {
    return h.lib.callsOf(op).size();
  }
  Harness h;
};

TEST_F(CompletionTest, RestoresSavesRebootsAndMovesToThree) {
  gw::unit::CompletionBranch(h.program);

  EXPECT_EQ(h.st.UpdateState, 3);
  // The revision is the first thing written on a first run; a repeated run starts with the lock
  // instead.
  EXPECT_EQ(h.lib.writes().front(), "DIAG:REV 00.03\n");
  const auto ops = h.lib.ops();
  const std::vector<std::string> last = {"commit_config", "reboot",
                                         "disconnectEth488"};
  // The order matters: the save must precede the reboot for the restored identity to be kept, and
  // the link is dropped last. Taking the last three leaves the restore's own calls out of the
  // comparison.
  EXPECT_EQ(std::vector<std::string>(ops.end() - 3, ops.end()), last);
  EXPECT_EQ(h.view.progressLines(), kFourLines);
  // The reboot ends the link, so the id must be back at 0 before the operator relinks.
  EXPECT_EQ(h.st.budlink, 0);
  EXPECT_EQ(h.st.NewIDN, kRestoredIdn);
}

// A clock reading taken when the save starts: the branch pauses a second
// after the restore's own pauses and before the save.
class SaveClockLibrary : public FakeLibrary {
 public:
  explicit SaveClockLibrary(FakeClock& c) : clock_(c) {}
  std::int16_t commit_config() override {
    // Reads the field itself, because monotonicSeconds() would move the clock on by a step and
    // change what is being measured.
    atSave = clock_.now;
    return FakeLibrary::commit_config();
  }
  double atSave = 0;

 private:
  FakeClock& clock_;
};

TEST(CompletionPause, OneSecondBetweenTheRestoreAndTheSave) {
  FakeView view;
  // Declared before the library, which keeps a reference to it. The harness cannot serve here
  // because its library is a plain FakeLibrary.
  FakeClock clock;
  SaveClockLibrary lib(clock);
  FakeRecord record;
  gw::core::Program program{view, lib, clock, record};
  gw::shell::StartUp(program);
  // Each pause can overrun by about one reading. With four pauses, steps of 0.01 stay within the
  // tolerance of 0.1, where the default 0.05 could add up to 0.2.
  clock.step = 0.01;
  program.state.OldIDN = kOldIdn;
  program.state.SNstring = "1234567";
  program.state.macaddr = macBuffer();
  program.state.Lockstate = 1;
  program.state.budlink = kLink;
  program.state.UpdateState = 2;
  lib.queryReplies["DIAG:IDN?"] = {0, std::string(kRestoredIdn) + "\n"};
  const double start = clock.now;

  gw::unit::CompletionBranch(program);

  // Restore: 1 + 0.3 + 0.3 seconds; then the branch's own second.
  EXPECT_NEAR(lib.atSave - start, 2.6, 0.1);
  EXPECT_EQ(program.state.UpdateState, 3);
}

TEST_F(CompletionTest, RestoreThatFailsIsNotSavedAndStaysVisible) {
  // One reply is queued, so the first MAC call fails with 7 and later ones succeed by default.
  h.lib.script("mac_address", {7, std::nullopt});
  gw::unit::CompletionBranch(h.program);

  EXPECT_EQ(h.st.UpdateState, 2);
  EXPECT_EQ(count("commit_config"), 0u);
  EXPECT_EQ(count("reboot"), 0u);
  // The messages show a positive status after a space and a negative one right after the word: 7
  // reads "Error 7" and -5 reads "Error-5".
  EXPECT_EQ(h.view.text(Control::txtError), "Device MAC address write Error 7");
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  const std::vector<std::string> lines = {kRestoreAgain, kDoNotExit};
  EXPECT_EQ(h.view.progressLines(), lines);
  // No reboot took place, so the link is still held.
  EXPECT_EQ(h.st.budlink, kLink);
}

TEST_F(CompletionTest, RefusedSerialNumberIsNotReportedAsSuccess) {
  // Replies are used in order: this one lets the revision through, and the next refuses the serial
  // number with -5.
  h.lib.script("device_write", {0, std::nullopt});
  h.lib.script("device_write", {-5, std::nullopt});
  gw::unit::CompletionBranch(h.program);

  EXPECT_EQ(h.st.UpdateState, 2);
  EXPECT_EQ(count("commit_config"), 0u);
  EXPECT_EQ(h.view.text(Control::txtError), "device Write Error-5 (DIAG:SN)");
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  EXPECT_EQ(h.view.progressLines().back(), kDoNotExit);
}

// One way for the end of the step to fail: the two statuses to script, and the error and progress
// lines that must then be on screen.
struct SaveFailure {
  const char* name;
  int commit;
  int reboot;
  const char* error;
  std::vector<std::string> lines;
};

class CompletionSaveFailure
    : public CompletionTest,
      public ::testing::WithParamInterface<SaveFailure> {};

TEST_P(CompletionSaveFailure, StaysInTwoWithTheErrorOnScreen) {
  h.lib.script("commit_config", {GetParam().commit, std::nullopt});
  h.lib.script("reboot", {GetParam().reboot, std::nullopt});
  gw::unit::CompletionBranch(h.program);

  EXPECT_EQ(h.st.UpdateState, 2);
  EXPECT_EQ(h.view.text(Control::txtError), GetParam().error);
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  // "Changes saved" stays in the reboot case alone, because there the save did succeed before the
  // failure.
  EXPECT_EQ(h.view.progressLines(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CompletionSaveFailure,
    ::testing::Values(
        // No reboot follows: the lines that said one would give way.
        SaveFailure{"save",
                    -2,
                    0,
                    "Device failed to save changes, Error-2",
                    {kRestoreAgain, kDoNotExit}},
        SaveFailure{"reboot",
                    0,
                    4,
                    "Device failed to reboot, Error 4",
                    {"Changes saved", kRestoreAgain, kDoNotExit}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompletionTest, RelinkAfterAFailureRunsTheWholeRestoreAgain) {
  h.lib.script("mac_address", {7, std::nullopt});
  gw::unit::CompletionBranch(h.program);
  ASSERT_EQ(h.st.UpdateState, 2);
  // Forgets the failed run's calls, so the counts below belong to the second run alone.
  h.lib.calls.clear();

  gw::unit::CompletionBranch(h.program);

  EXPECT_EQ(h.st.UpdateState, 3);
  // The whole restore, after clearing a lock the first run may have set.
  EXPECT_EQ(h.lib.writes().size(), 9u);
  EXPECT_EQ(h.lib.writes().front(), "CAL:LOCK 0\n");
  // The single scripted failure was used up by the first run, so this one call succeeds and the
  // update moves on.
  EXPECT_EQ(count("mac_address"), 1u);
  EXPECT_FALSE(h.view.isVisible(Control::txtError));
}

TEST_F(CompletionTest, MissingRevisionIsStillToldAfterTheReboot) {
  // The revision has no point in it, unlike the 00.03 written in the first test, and is handled as
  // missing. That is worth a note to the operator but not an error, so the state still reaches 3.
  h.st.OldIDN = "Kelvra Electronics, 5246, 1234567,Rev 0002";
  gw::unit::CompletionBranch(h.program);

  EXPECT_EQ(h.st.UpdateState, 3);
  auto lines = kFourLines;
  // The note comes after the four usual lines, so the reboot messages do not wipe it out.
  lines.push_back(std::string(gw::update::kNoRevisionNote));
  EXPECT_EQ(h.view.progressLines(), lines);
}

class VerificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    linkedUnit(h, 3);
    // The completion step has not run in these tests, so the identity it would have left for
    // comparison is set by hand.
    h.st.NewIDN = kRestoredIdn;
    // Set to true so that a test can see a successful verification clear it.
    h.st.FlashReached = true;
    gw::core::SetProgress(h.program, "Link created to inst0");
    h.view.log.clear();
  }
  Harness h;
};

struct VerifiedCase {
  const char* name;
  bool userIdn;
  const char* shown;
};

class VerificationSuccess : public VerificationTest,
                            public ::testing::WithParamInterface<VerifiedCase> {
};

TEST_P(VerificationSuccess, ReportsTheUpdateVerified) {
  // Sets the unit up a second time, now with or without a user identity, which decides the text
  // the operator must see.
  linkedUnit(h, 3, GetParam().userIdn);
  gw::unit::VerificationBranch(h.program);

  EXPECT_EQ(h.st.UpdateState, 0);
  const std::vector<std::string> lines = {
      "The unit has been reprogrammed and ",
      "the IDN string has been updated and verified.",
      "You may now exit this program."};
  EXPECT_EQ(h.view.progressLines(), lines);
  const std::string box =
      std::string(GetParam().shown) + "\r\nMac Address = 0A:1B:2C";
  EXPECT_EQ(h.view.text(Control::txtSvrResp), box);
  // One repaint with the finished text shows that identity and MAC address appear together and not
  // in two stages.
  EXPECT_EQ(h.view.repaints(Control::txtSvrResp),
            std::vector<std::string>{box});
  EXPECT_EQ(h.view.beeps, 0);
  EXPECT_FALSE(h.view.isVisible(Control::txtError));
  const auto mac = h.lib.callsOf("mac_address");
  // Stops the test here if the count is wrong, since the next lines index the first call.
  ASSERT_EQ(mac.size(), 1u);
  // Mode 0 reads the address, so verification must not write it, and the buffer must go in as 11
  // blanks.
  EXPECT_EQ(mac[0].arg, 0);
  EXPECT_EQ(mac[0].buffer, std::string(11, ' '));
  EXPECT_FALSE(h.st.FlashReached);
}

INSTANTIATE_TEST_SUITE_P(
    UserIdn, VerificationSuccess,
    ::testing::Values(VerifiedCase{"user_idn", true, kUserIdn},
                      VerifiedCase{"none", false, kRestoredIdn}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerificationTest, WrongIdentityGoesBackToTwoAndSaysToRelink) {
  // The query itself succeeds; the serial number is blank and the revision 00.00, so the
  // comparison with NewIDN is what fails.
  h.lib.queryReplies["DIAG:IDN?"] = {0,
                                     "Kelvra Electronics, 5246, ,Rev 00.00\n"};
  gw::unit::VerificationBranch(h.program);

  EXPECT_EQ(h.st.UpdateState, 2);
  EXPECT_EQ(h.view.text(Control::txtError), "IDN String not correct");
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  EXPECT_EQ(h.view.beeps, 1);
  // Both strings are shown for comparison, and the one read back has lost its line feed.
  const std::vector<std::string> lines = {
      std::string("NewIDN$ = ") + kRestoredIdn,
      "Instring$= Kelvra Electronics, 5246, ,Rev 00.00", kRestoreAgain};
  EXPECT_EQ(h.view.progressLines(), lines);
  // The identity is checked first, and a mismatch ends the step before the MAC address is read.
  EXPECT_EQ(h.lib.callsOf("mac_address").size(), 0u);
}

struct MacCase {
  const char* name;
  Reply read;
};

class VerificationWrongMac : public VerificationTest,
                             public ::testing::WithParamInterface<MacCase> {};

TEST_P(VerificationWrongMac, GoesBackToTwoAndSaysToRelink) {
  // The identity still matches in both cases, so the MAC address alone is at fault. The first case
  // differs from the right address in its last digit, 2D for 2C.
  h.lib.script("mac_address", GetParam().read);
  gw::unit::VerificationBranch(h.program);

  EXPECT_EQ(h.st.UpdateState, 2);
  EXPECT_EQ(h.view.text(Control::txtError), "MAC Address not correct");
  EXPECT_EQ(h.view.beeps, 1);
  const std::vector<std::string> lines = {
      "macaddr$ = " + macBuffer(), std::string("Instring$= ") + kRestoredIdn,
      kRestoreAgain};
  EXPECT_EQ(h.view.progressLines(), lines);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, VerificationWrongMac,
    ::testing::Values(MacCase{"other_address", {0, "0A:1B:2D"}},
                      // A failed read that leaves the buffer blank.
                      MacCase{"read_failed", {3, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerificationTest, FailedQueryGoesBackToTwoAndSaysToRelink) {
  h.lib.script("device_write", {-1, std::nullopt});
  linkedUnit(h, 3, false, 0);
  gw::unit::VerificationBranch(h.program);

  EXPECT_EQ(h.st.UpdateState, 2);
  EXPECT_EQ(h.view.text(Control::txtError), "device Write Error-1");
  // The link line stays because nothing was read that could be compared; a mismatch replaces it
  // with the two strings.
  const std::vector<std::string> lines = {"Link created to inst0",
                                          kRestoreAgain};
  EXPECT_EQ(h.view.progressLines(), lines);
}

TEST_F(VerificationTest, FailedVerificationLosesNothingAndTheNextLinksFinish) {
  // Scripted once: the read succeeds with a wrong address, and the second verification gets the
  // right one from the fake's default.
  h.lib.script("mac_address", {0, "00:00:00"});
  gw::unit::VerificationBranch(h.program);
  ASSERT_EQ(h.st.UpdateState, 2);

  // Next link: the restore writes the captured identity back again.
  h.lib.calls.clear();
  gw::unit::CompletionBranch(h.program);
  EXPECT_EQ(h.lib.writes().at(1), "DIAG:SN 1234567\n");
  // The recorded buffer is the one handed in, so it shows that the address captured before the
  // update is written, not the wrong one just read.
  EXPECT_EQ(h.lib.callsOf("mac_address").at(0).buffer, macBuffer());
  ASSERT_EQ(h.st.UpdateState, 3);

  // The completion step left the link id at 0, so a new link is needed before verification can
  // talk to the unit.
  h.st.budlink = kLink;  // the relink
  gw::unit::VerificationBranch(h.program);
  EXPECT_EQ(h.st.UpdateState, 0);
  EXPECT_EQ(h.view.progressLines().back(), "You may now exit this program.");
}

}  // namespace
}  // namespace gw::test
