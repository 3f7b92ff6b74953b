/*
 * Runs gw::update::SaveAndReboot on a linked Harness and checks the library calls, the window and
 * the returned SaveOutcome. On success the order is commit_config, reboot, disconnectEth488, after
 * which the window is ready for a new link. A failed save or reboot ends the sequence at that call
 * and leaves the link and buttons as they were. The fixture sets a known progress text and clears
 * the view's log first, so that what is found afterwards comes from the call under test.
 */
#include "update/save_and_reboot.h"

#include <gtest/gtest.h>

#include "core/messages.h"
#include "tests/logic/update/linked_unit.h"

namespace gw::test {
namespace {

using gw::core::Control;

class SaveAndRebootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    linkedUnit(h, 2);
    // Stands for whatever the caller had on screen. A failed save has to leave it there, while a
    // successful save replaces it with "Changes saved".
    gw::core::SetProgress(h.program, "caller's text");
    h.view.log.clear();
  }
  Harness h;
};

TEST_F(SaveAndRebootTest, SavesRebootsAndReadiesTheWindowForTheRelink) {
  gw::core::ShowError(h.program, "an earlier error");
  // Reset after showing the earlier error, so that the count checked below covers SaveAndReboot
  // alone.
  h.view.beeps = 0;

  EXPECT_EQ(gw::update::SaveAndReboot(h.program),
            gw::update::SaveOutcome::Rebooted);

  const std::vector<std::string> lines = {
      "Changes saved",
      "Rebooting the unit now. Wait for the RDY LED to come back on",
      "Find and relink to the unit to complete the update process",
      "DO NOT EXIT THIS PROGRAM UNTIL TOLD TO DO SO"};
  EXPECT_EQ(h.view.progressLines(), lines);
  EXPECT_FALSE(h.view.isVisible(Control::txtError));
  EXPECT_EQ(h.view.beeps, 0);
  const std::vector<std::string> ops = {"commit_config", "reboot",
                                        "disconnectEth488"};
  EXPECT_EQ(h.lib.ops(), ops);
  EXPECT_EQ(h.st.budlink, 0);
  EXPECT_EQ(h.view.text(Control::combSrvrs), "");
  EXPECT_TRUE(h.view.isEnabled(Control::cmdLink));
  EXPECT_FALSE(h.view.isEnabled(Control::cmdLdFlash));
  EXPECT_FALSE(h.view.isEnabled(Control::cmdReboot));
  EXPECT_TRUE(h.view.isEnabled(Control::cmdExit));
  EXPECT_EQ(h.st.UpdateState, 2);
  // "Changes saved" is on screen while the reboot runs; the four lines once.
  const std::vector<std::string> painted = {"Changes saved",
                                            h.view.text(Control::txtResults)};
  EXPECT_EQ(h.view.repaints(Control::txtResults), painted);
}

// Emptying the server box comes after the three buttons are disabled, because it is what enables
// cmdLink again; in the other order Link would end up disabled.
TEST_F(SaveAndRebootTest, ButtonsChangeInOrderAndTheEmptiedBoxEnablesLink) {
  gw::update::SaveAndReboot(h.program);
  const std::vector<std::string> tail = {
      "disable cmdLink", "disable cmdLdFlash", "disable cmdReboot",
      "enable cmdExit",  "text combSrvrs=",    "enable cmdLink"};
  // Keeps end() - tail.size() inside the log. Only the last six entries are compared, so earlier
  // progress entries don't matter.
  ASSERT_GE(h.view.log.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(h.view.log.end() - tail.size(),
                                     h.view.log.end()),
            tail);
}

// progress and ops show how far the sequence got before it stopped, and outcome tells a failed
// save from a failed reboot.
struct FailCase {
  const char* name;
  int commitStatus;
  int rebootStatus;
  const char* error;
  const char* progress;
  std::vector<std::string> ops;
  gw::update::SaveOutcome outcome;
};

class SaveAndRebootFailure : public SaveAndRebootTest,
                             public ::testing::WithParamInterface<FailCase> {};

// Both statuses are scripted for every case, but when the save fails the reboot answer is never
// used, since ops then holds "commit_config" alone.
TEST_P(SaveAndRebootFailure, ReportsAndLeavesLinkAndButtonsAsTheyWere) {
  const FailCase& c = GetParam();
  h.lib.script("commit_config", {c.commitStatus, std::nullopt});
  h.lib.script("reboot", {c.rebootStatus, std::nullopt});

  EXPECT_EQ(gw::update::SaveAndReboot(h.program), c.outcome);

  EXPECT_EQ(h.view.text(Control::txtError), c.error);
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  EXPECT_EQ(h.view.beeps, 1);
  EXPECT_EQ(h.view.text(Control::txtResults), c.progress);
  EXPECT_EQ(h.lib.ops(), c.ops);
  // The link survives even a failed reboot, because disconnectEth488 is not called.
  EXPECT_EQ(h.st.budlink, kLink);
  EXPECT_EQ(h.view.text(Control::combSrvrs), "192.168.0.254");
  EXPECT_TRUE(h.view.isEnabled(Control::cmdLink));
  // Looks through the whole log rather than at the final state, so a button that was disabled and
  // then enabled again would also fail the test.
  for (const auto& entry : h.view.log)
    EXPECT_EQ(entry.rfind("disable", 0), std::string::npos) << entry;
}

// Each failing step is tried with both signs, as the sign alters the text: 5 gives "Error 5" and
// -110 gives "Error-110". After a failed reboot "Changes saved" stays on screen, since the save
// itself went through.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SaveAndRebootFailure,
    ::testing::Values(FailCase{"save_negative",
                               -2,
                               0,
                               "Device failed to save changes, Error-2",
                               "caller's text",
                               {"commit_config"},
                               gw::update::SaveOutcome::NotSaved},
                      FailCase{"save_positive",
                               5,
                               0,
                               "Device failed to save changes, Error 5",
                               "caller's text",
                               {"commit_config"},
                               gw::update::SaveOutcome::NotSaved},
                      FailCase{"reboot_positive",
                               0,
                               4,
                               "Device failed to reboot, Error 4",
                               "Changes saved",
                               {"commit_config", "reboot"},
                               gw::update::SaveOutcome::NotRebooted},
                      FailCase{"reboot_negative",
                               0,
                               -110,
                               "Device failed to reboot, Error-110",
                               "Changes saved",
                               {"commit_config", "reboot"},
                               gw::update::SaveOutcome::NotRebooted}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
