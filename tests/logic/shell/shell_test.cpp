// Start-up, Exit and the server box's Change event, on the fake view,
// library and clock (help: help_test.cpp).
#include "shell/shell.h"

#include <gtest/gtest.h>

#include "tests/logic/support/harness.h"

namespace gw::test {
namespace {

using gw::core::Control;

// --- start-up ------------------------------------------------------------

TEST(StartUp, SetsTheProgramStateOfANewRun) {
  // The tests of this group that use a Harness expect the results of StartUp without calling it,
  // so they rely on the Harness having run it.
  Harness h;
  EXPECT_EQ(h.st.ReplyBuf, std::string(100, ' '));
  EXPECT_EQ(h.st.NL, std::string("\x0d\x0a"));
  // The count matches the seven names at the front of the array of eleven below. Adding a name
  // means changing both the number and the list.
  EXPECT_EQ(h.st.WebFileCount, 7);
  const std::array<std::string, 11> files = {"404.html",
                                             "501.html",
                                             "index.html",
                                             "config.html",
                                             "confirm.html",
                                             "reboot.html",
                                             "Kelvra-Logo.gif",
                                             "",
                                             "",
                                             "",
                                             ""};
  EXPECT_EQ(h.st.WebFiles, files);
  EXPECT_EQ(h.st.UpdateState, 0);
  EXPECT_EQ(h.st.MsgSentFlg, 0);
  EXPECT_EQ(h.st.budlink, 0);
  EXPECT_EQ(h.st.OldIDN, "");
  EXPECT_EQ(h.st.SNstring, "");
}

// Link stays disabled until the text of the server box changes, which the ServerBoxChange tests
// cover. The steps listed in DoesItsStepsInOrder include none for cmdFindSrvrs, cmdHelp or the
// visibility of txtError, so those three expectations rest on the state in which the fake view
// begins.
TEST(StartUp, LeavesOnlyFindHelpAndExitToClick) {
  Harness h;
  EXPECT_FALSE(h.view.isEnabled(Control::cmdLink));
  EXPECT_FALSE(h.view.isEnabled(Control::cmdLdFlash));
  EXPECT_FALSE(h.view.isEnabled(Control::cmdReboot));
  EXPECT_TRUE(h.view.isEnabled(Control::cmdExit));
  EXPECT_TRUE(h.view.isEnabled(Control::cmdFindSrvrs));
  EXPECT_TRUE(h.view.isEnabled(Control::cmdHelp));
  EXPECT_TRUE(h.view.isEnabled(Control::txtResults));
  EXPECT_FALSE(h.view.isEnabled(Control::txtError));
  EXPECT_FALSE(h.view.isVisible(Control::txtError));
  EXPECT_FALSE(h.view.isVisible(Control::lblLinkErr));
}

TEST(StartUp, WritesTheModelLineWithTwoBlanksAndTheRevision) {
  Harness h;
  EXPECT_EQ(h.view.text(Control::txtModel),
            "Firmware Update for Kelvra Model  5246");
  EXPECT_EQ(h.view.text(Control::txtRev), "Revised 08-27-2010");
  EXPECT_EQ(h.view.text(Control::txtError), "");
  EXPECT_EQ(h.view.text(Control::txtResults), "");
}

TEST(StartUp, DoesItsStepsInOrder) {
  // Built from its parts instead of a Harness, so that the log holds the steps of exactly one
  // StartUp from the first one on.
  FakeView view;
  FakeLibrary lib;
  FakeClock clock;
  FakeRecord record;
  gw::core::Program program(view, lib, clock, record);
  gw::shell::StartUp(program);
  const std::vector<std::string> steps = {
      "disable cmdLink",
      "disable cmdLdFlash",
      "disable cmdReboot",
      "enable cmdExit",
      "hide lblLinkErr",
      "text txtModel=Firmware Update for Kelvra Model  5246",
      "text txtRev=Revised 08-27-2010",
      "text txtError=",
      "text txtResults=",
      "enable txtResults",
      "disable txtError"};
  // The whole list is compared, so a step added, dropped or moved in StartUp fails here and the
  // list has to change with it.
  EXPECT_EQ(view.log, steps);
  EXPECT_TRUE(lib.calls.empty());
}

// A new run after Prgm Flash starts over: nothing of the last one is kept.
TEST(StartUp, ANewRunStartsAtStateZero) {
  Harness h;
  // Values left over from an earlier run are put in before the second StartUp. On a fresh program,
  // fields that merely began at zero or empty would pass the same checks without StartUp having
  // reset them.
  h.st.UpdateState = 2;
  h.st.OldIDN = "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 09.01.01";
  h.st.SNstring = "1234567";
  gw::shell::StartUp(h.program);
  EXPECT_EQ(h.st.UpdateState, 0);
  EXPECT_EQ(h.st.OldIDN, "");
  EXPECT_EQ(h.st.SNstring, "");
}

// --- Exit ------------------------------------------------------------------

// Records what the library had been asked when the view was told to quit.
class QuitWatch : public FakeView {
 public:
  // Only a reference is kept, so the library has to be declared before this view and outlive it,
  // as it does in ExitSequence.
  explicit QuitWatch(const FakeLibrary& lib) : lib_(lib) {}
  void quit() override {
    // The calls are copied at the moment of quitting. The library's final list alone could not
    // show whether a call came before or after the quit.
    opsAtQuit = lib_.ops();
    FakeView::quit();
  }
  std::vector<std::string> opsAtQuit;

 private:
  const FakeLibrary& lib_;
};

struct ExitCase {
  const char* name;
  std::int32_t budlink;
  std::int32_t destroyStatus;
  std::int32_t disconnectStatus;
  // Compared twice: with all calls made by the end and with those made by the time the view was
  // told to quit. Both have to be equal, so no call may follow the quit.
  std::vector<std::string> ops;
};

class ExitSequence : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitSequence, EndsLinkAndConnectionThenTheProgram) {
  const ExitCase& ec = GetParam();
  FakeLibrary lib;
  QuitWatch view(lib);
  FakeClock clock;
  FakeRecord record;
  gw::core::Program program(view, lib, clock, record);
  gw::shell::StartUp(program);
  // Drops the entries that StartUp wrote, so that the final check can demand "quit" as the only
  // one.
  view.log.clear();
  program.state.budlink = ec.budlink;
  lib.setDefault("destroy_link", {ec.destroyStatus, {}});
  lib.setDefault("disconnectEth488", {ec.disconnectStatus, {}});

  gw::shell::ExitClick(program);

  EXPECT_EQ(lib.ops(), ec.ops);
  // Without a link there is no destroy_link, and the first call is then the disconnect, which has
  // no link number worth checking.
  if (ec.budlink != 0) {
    EXPECT_EQ(lib.calls[0].link, ec.budlink);
  }
  // Holds in the teardown_fails row too: destroy_link answers -5 there, yet the link number is
  // cleared and the disconnect still follows.
  EXPECT_EQ(program.state.budlink, 0);
  EXPECT_TRUE(view.quitCalled);
  EXPECT_EQ(view.opsAtQuit, ec.ops) << "the program ends after both calls";
  // Exit reports nothing, whatever the library answers.
  EXPECT_EQ(view.log, std::vector<std::string>{"quit"});
}

// The rows vary only the link and the two statuses. No update has begun in them, so Exit has no
// question to ask and no box appears in the log.
INSTANTIATE_TEST_SUITE_P(
    Links, ExitSequence,
    ::testing::Values(
        ExitCase{"right_after_start_up", 0, 0, 0, {"disconnectEth488"}},
        ExitCase{"with_a_link", 42, 0, 0, {"destroy_link", "disconnectEth488"}},
        ExitCase{
            "teardown_fails", 42, -5, -3, {"destroy_link", "disconnectEth488"}},
        ExitCase{
            "disconnect_fails_without_link", 0, 0, 17, {"disconnectEth488"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the server box --------------------------------------------------------

struct BoxCase {
  const char* name;
  const char* before;
  const char* typed;
};

// BoxCase is also the name of a different struct in upkeep_test.cpp. The unnamed namespace keeps
// the two apart when the tests are linked into one program.
class ServerBoxChange : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ServerBoxChange, AnyChangeOfTheTextEnablesLink) {
  Harness h;
  h.view.typeServerName(GetParam().before);
  // Typing the first text may itself have enabled Link, so the button is disabled after it and not
  // before. Otherwise the check below could pass without the second change having done anything.
  // The log is cleared for the same reason.
  h.view.setEnabled(Control::cmdLink, false);
  h.view.log.clear();

  h.view.typeServerName(GetParam().typed);

  EXPECT_TRUE(h.view.isEnabled(Control::cmdLink));
  const std::vector<std::string> log = {
      "text combSrvrs=" + std::string(GetParam().typed), "enable cmdLink"};
  EXPECT_EQ(h.view.log, log) << "the text itself is not examined";
  EXPECT_TRUE(h.lib.calls.empty());
}

// The rows run from a plausible address to plain words and an emptied box, and Link is enabled
// after each. An enabled Link therefore says nothing about whether the name can be used.
INSTANTIATE_TEST_SUITE_P(
    Texts, ServerBoxChange,
    ::testing::Values(BoxCase{"one_character", "", "1"},
                      BoxCase{"unit_address", "", "192.168.0.254"},
                      BoxCase{"not_an_address", "", "no server here"},
                      BoxCase{"emptied", "192.168.0.254", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
