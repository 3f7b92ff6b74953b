// What the console prints of the window: each new line of the progress
// window and the server response box once, on standard output, and the
// error line on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "shell/shell.h"
#include "tests/logic/console/console_rig.h"
#include "update/save_and_reboot.h"

namespace gw::test {
namespace {

using gw::core::Control;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

struct TextsCase {
  const char* name;
  Lines texts;  // the progress window's texts, set one after another
  Lines printed;
};

class ProgressTexts : public ::testing::TestWithParam<TextsCase> {};

TEST_P(ProgressTexts, PrintsEachNewLineOnce) {
  ConsoleRig rig;
  for (const std::string& t : GetParam().texts)
    rig.view.setText(Control::txtResults, t);
  EXPECT_EQ(rig.outLines(), GetParam().printed);
  EXPECT_THAT(rig.errLines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProgressTexts,
    ::testing::Values(
        TextsCase{"replaced_then_appended",
                  {"Link created to 192.168.0.254", "Link created to inst0",
                   "Link created to inst0\r\nProgramming not finished."},
                  {"Link created to 192.168.0.254", "Link created to inst0",
                   "Programming not finished."}},
        TextsCase{"replaced_by_the_same_text",
                  {"Changes saved", "Changes saved",
                   "Changes saved\r\nRebooting the unit now."},
                  {"Changes saved", "Rebooting the unit now."}},
        TextsCase{"appended_to_an_empty_box",
                  {"", "\r\nUUT firmware updated."},
                  {"UUT firmware updated."}},
        TextsCase{"emptied_then_set_again",
                  {"Loading factory HTML pages into flash.", "",
                   "Loading factory HTML pages into flash."},
                  {"Loading factory HTML pages into flash.",
                   "Loading factory HTML pages into flash."}},
        TextsCase{
            "same_first_line_new_second",
            {"macaddr$ = A\r\nInstring$= x", "macaddr$ = A\r\nInstring$= y"},
            {"macaddr$ = A", "Instring$= x", "Instring$= y"}},
        // The library's MAC buffer carries a NUL and blanks; a reply could
        // carry a terminal's escape sequence.
        TextsCase{"buffer_and_reply_bytes",
                  {std::string("macaddr$ = 0A:1B:2C\0  ", 22),
                   "Instring$= \x1b[2Jgone"},
                  {"macaddr$ = 0A:1B:2C  ", "Instring$= \\x1B[2Jgone"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleView, ServerResponseLinesAreMarked) {
  ConsoleRig rig;
  rig.view.setText(Control::txtSvrResp, "Bench 7 gateway");
  rig.view.setText(Control::txtSvrResp,
                   "Bench 7 gateway\r\nMac Address = 0A:1B:2C");
  EXPECT_THAT(rig.outLines(),
              ElementsAre("Server Response: Bench 7 gateway",
                          "Server Response: Mac Address = 0A:1B:2C"));
}

TEST(ConsoleView, ErrorLineGoesToStandardErrorOnceUntilSomethingElseIsTold) {
  ConsoleRig rig;
  // A search repeated while the unit reboots fails the same way each time.
  for (int i = 0; i < 3; ++i) {
    gw::core::HideError(rig.program);
    gw::core::ShowError(rig.program, "No Servers found");
  }
  gw::core::ShowError(rig.program, "Find Server Error-1 - Retry");
  rig.view.step("Select and Create Link");
  gw::core::ShowError(rig.program, "Find Server Error-1 - Retry");
  EXPECT_THAT(rig.errLines(),
              ElementsAre("error: No Servers found",
                          "error: Find Server Error-1 - Retry",
                          "error: Find Server Error-1 - Retry"));
  EXPECT_THAT(rig.outLines(), ElementsAre("== Select and Create Link"));
}

TEST(ConsoleView, HidingTheErrorLinePrintsNothing) {
  ConsoleRig rig;
  EXPECT_FALSE(rig.view.isVisible(Control::txtError));
  rig.view.setText(Control::txtError, "set while hidden");
  gw::core::HideError(rig.program);
  EXPECT_THAT(rig.errLines(), IsEmpty());
}

// A whole handler: save and reboot sets "Changes saved" twice.
TEST(ConsoleView, SaveAndRebootPrintsItsFourLinesOnce) {
  ConsoleRig rig;
  gw::shell::StartUp(rig.program);
  rig.view.setText(Control::combSrvrs, "192.168.0.254");
  gw::update::SaveAndReboot(rig.program);
  EXPECT_THAT(
      rig.outLines(),
      ElementsAre(
          "Changes saved",
          "Rebooting the unit now. Wait for the RDY LED to come back on",
          "Find and relink to the unit to complete the update process",
          "DO NOT EXIT THIS PROGRAM UNTIL TOLD TO DO SO"));
  // Emptying the server box is a change of its text: Select and Create
  // Link is enabled again, as in the window.
  EXPECT_TRUE(rig.view.isEnabled(Control::cmdLink));
}

TEST(ConsoleView, ServerBoxChangeRunsOnlyWhenTheTextChanges) {
  ConsoleRig rig;
  int changes = 0;
  rig.view.onServerBoxChange = [&] { ++changes; };
  rig.view.setText(Control::combSrvrs, "192.168.0.254");
  rig.view.setText(Control::combSrvrs, "192.168.0.254");
  rig.view.setText(Control::combSrvrs, "");
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace gw::test
