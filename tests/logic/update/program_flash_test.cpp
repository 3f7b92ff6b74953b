/*
 * Runs ProgramFlash on a harness that linkedUnit has put in state 1, and checks the order of what
 * it shows, asks and sends. Answers queued in h.view.answers and statuses scripted in h.lib steer
 * a run; the logs of the view and the library and the fields of h.st are then read as its result.
 * The path goes from the release check to the warning box, the identity read, three images, the
 * optional web pages, then save and reboot. The failures tested before state 2 leave Prgm Flash
 * enabled. The last tests call WebPageList directly, which joins the page names the web load
 * sends.
 */
#include "update/program_flash.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/messages.h"
#include "tests/logic/update/linked_unit.h"
#include "update/web_list.h"

namespace gw::test {
namespace {

using gw::core::Control;
using gw::core::MsgAnswer;
using gw::core::MsgButtons;

const std::string kWarning =
    "Warning - Do not Exit this program until told to do so";
const std::string kBoot = "Programming Boot Sector";
const std::string kFactory =
    "Programming Factory Code Sector with revision 00.03";
const std::string kClearing = "Clearing User Program Sector.";
const std::string kProgrammed =
    "UUT Firmware successfully programmed - starting HTML file load.";
const std::string kLoading = "Loading factory HTML pages into flash.";
const std::string kLoaded =
    "Factory HTML pages successfully loaded into flash.";
const std::string kUpdated = "UUT firmware successfully updated.";
// The closing NUL is part of the string and of its size. It is added as a character because a NUL
// written inside the literal would end the text there and be lost from the comparison.
const std::string kWebList =
    std::string(
        "404.html:501.html:index.html:config.html:confirm.html:"
        "reboot.html:Kelvra-Logo.gif") +
    '\0';

class ProgramFlashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unit answers with serial 1234567, as captured, but with Rev 00.03 where the captured
    // identity has Rev 00.02. The check before the first image therefore has to accept a unit
    // whose full identity text differs from st.OldIDN.
    linkedUnit(h, 1);
    h.clock.step = 0.01;
  }
  // Pairs the number and file name of each flash_file call, so one comparison covers the files,
  // their numbers and their order. A call that returned an error is listed too, which the step
  // failure test counts on.
  std::vector<std::pair<int, std::string>> flashed() const {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& c : h.lib.callsOf("flash_file"))
      out.emplace_back(c.arg, c.text);
    return out;
  }
  Harness h;
};

// Ok is needed even for the identity read: after Cancel the library has had no call at all. The
// view's log holds the box alone, which rules out a changed text, a repaint or a beep.
TEST_F(ProgramFlashTest, CancelChangesNothing) {
  h.view.answers = {MsgAnswer::Cancel};
  gw::update::ProgramFlash(h.program);

  ASSERT_EQ(h.view.boxes.size(), 1u);
  EXPECT_EQ(h.view.boxes[0].prompt,
            "This process will replace all 5217 program files.  Any "
            "interruption or power failure during the process may damage your "
            "unit");
  EXPECT_EQ(h.view.boxes[0].title, "WARNING!");
  EXPECT_EQ(h.view.boxes[0].buttons, MsgButtons::OkCancel);
  EXPECT_TRUE(h.lib.calls.empty());
  EXPECT_EQ(h.view.log, std::vector<std::string>{"box WARNING!"});
  EXPECT_EQ(h.st.UpdateState, 1);
  EXPECT_FALSE(h.st.FlashReached);
}

// Ok answers the warning and Yes the page question. No failure is scripted, so this run covers the
// whole sequence down to the closed link.
TEST_F(ProgramFlashTest, ProgramsImagesAndWebPagesThenSavesAndReboots) {
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::Yes};
  gw::update::ProgramFlash(h.program);

  const std::vector<std::pair<int, std::string>> images = {
      {-1, "M5231ABoot.bin"}, {100, "M5246Relr3.bin"}, {101, "M5258Blank.bin"}};
  EXPECT_EQ(flashed(), images);
  ASSERT_EQ(h.lib.callsOf("flash_webservice").size(), 1u);
  EXPECT_EQ(h.lib.callsOf("flash_webservice")[0].text, kWebList);
  ASSERT_EQ(h.view.boxes.size(), 2u);
  EXPECT_EQ(h.view.boxes[1].prompt,
            "Replace current HTML pages with factory pages?");
  EXPECT_EQ(h.view.boxes[1].title, "Replace Webserver HTML Pages");
  EXPECT_EQ(h.view.boxes[1].buttons, MsgButtons::YesNo);

  // Each step is on screen while the library works on it.
  const auto painted = h.view.repaints(Control::txtResults);
  // Only the first seven repaints are compared, since the save and reboot paint further texts in
  // the same control. The size check comes first because the range below would otherwise run past
  // the end.
  const std::vector<std::string> steps = {
      kWarning, kBoot, kFactory, kClearing, kProgrammed, kLoading, kLoaded};
  ASSERT_GE(painted.size(), steps.size());
  EXPECT_EQ(
      std::vector<std::string>(painted.begin(), painted.begin() + steps.size()),
      steps);
  EXPECT_EQ(h.view.beeps, 1);  // the warning's
  // The warning is on screen before its beep sounds, once the box is
  // answered and the unit checked.
  EXPECT_EQ(h.view.log.front(), "box WARNING!");
  const std::vector<std::string> warned = {"text txtResults=" + kWarning,
                                           "repaint txtResults", "beep"};
  // The three entries must stand next to each other in the log, so nothing may come between
  // painting the warning and the beep.
  const auto at = std::find(h.view.log.begin(), h.view.log.end(), warned[0]);
  ASSERT_LE(at + warned.size(), h.view.log.end());
  EXPECT_EQ(std::vector<std::string>(at, at + warned.size()), warned);
  // Before the first step, the unit that answers was read and found to be
  // the one the first link captured.
  const auto ops = h.lib.ops();
  EXPECT_EQ(
      std::vector<std::string>(ops.begin(), ops.begin() + 3),
      (std::vector<std::string>{"device_write", "device_read", "mac_address"}));
  EXPECT_EQ(h.st.UpdateState, 2);
  EXPECT_TRUE(h.st.FlashReached);
  // Save and reboot ran last and readied the window for the relink.
  const std::vector<std::string> last = {"commit_config", "reboot",
                                         "disconnectEth488"};
  // The order matters: the changes are saved before the reboot, and the link is closed last. A
  // budlink of 0 then marks that no link stands, and the save's text has replaced that of the
  // sequence.
  EXPECT_EQ(std::vector<std::string>(ops.end() - 3, ops.end()), last);
  EXPECT_EQ(h.st.budlink, 0);
  EXPECT_EQ(h.view.progressLines().front(), "Changes saved");
}

struct WebCase {
  const char* name;
  MsgAnswer answer;
  std::vector<std::string> lines;  // before save and reboot
  // How far the harness clock moves during the whole call: 2 without the pages and 3 with them, so
  // loading them adds 1.
  double pauses;
};

class ProgramFlashWebAnswer : public ProgramFlashTest,
                              public ::testing::WithParamInterface<WebCase> {};

TEST_P(ProgramFlashWebAnswer, ReachesStateTwoWithTheSuccessLine) {
  h.view.answers = {MsgAnswer::Ok, GetParam().answer};
  // A refused save keeps the text that the sequence left.
  h.lib.script("commit_config", {-2, std::nullopt});
  const double start = h.clock.now;
  gw::update::ProgramFlash(h.program);

  // With No, kProgrammed still stands when kUpdated is added below it; with Yes, kLoaded has taken
  // its place. The exact match also shows that a refused save adds no cause line, unlike a failed
  // image.
  EXPECT_EQ(h.view.progressLines(), GetParam().lines);
  EXPECT_EQ(h.lib.callsOf("flash_webservice").size(),
            GetParam().answer == MsgAnswer::Yes ? 1u : 0u);
  // State 2 is reached once the images and the page question are done, and a refused save does not
  // take it back to 1.
  EXPECT_EQ(h.st.UpdateState, 2);
  EXPECT_EQ(h.view.text(Control::txtError),
            "Device failed to save changes, Error-2");
  EXPECT_NEAR(h.clock.now - start, GetParam().pauses, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ProgramFlashWebAnswer,
    ::testing::Values(WebCase{"no", MsgAnswer::No, {kProgrammed, kUpdated}, 2},
                      WebCase{"yes", MsgAnswer::Yes, {kLoaded, kUpdated}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

struct StepFailure {
  const char* name;
  // Also the number of images that succeed before the failing one: 2 lets boot and factory pass
  // and fails the blank image.
  std::size_t step;  // 0 boot, 1 factory, 2 blank
  int status;
  // A negative status follows the word directly and a positive one after a space: -1 gives
  // "Error-1" and 3 gives "Error 3".
  const char* error;
  const char* progress;
};

class ProgramFlashStepFailure
    : public ProgramFlashTest,
      public ::testing::WithParamInterface<StepFailure> {};

TEST_P(ProgramFlashStepFailure, EndsAtTheStepAndKeepsFlashAvailable) {
  const StepFailure& c = GetParam();
  for (std::size_t i = 0; i < c.step; ++i)
    h.lib.script("flash_file", {0, std::nullopt});
  h.lib.script("flash_file", {c.status, std::nullopt});
  h.view.answers = {MsgAnswer::Ok};
  gw::update::ProgramFlash(h.program);

  EXPECT_EQ(h.view.text(Control::txtError), c.error);
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  // The step's text stays; the library's word for the status follows it.
  EXPECT_EQ(h.view.text(Control::txtResults), std::string(c.progress) +
                                                  "\r\nCause: status " +
                                                  std::to_string(c.status));
  // The failing call is counted and no later image is tried: a failure at step 1 gives two calls.
  // The single box shows that the page question was not reached.
  EXPECT_EQ(flashed().size(), c.step + 1);
  EXPECT_EQ(h.view.boxes.size(), 1u);
  EXPECT_EQ(h.lib.callsOf("commit_config").size(), 0u);
  EXPECT_EQ(h.st.UpdateState, 1);
  EXPECT_TRUE(h.view.isEnabled(Control::cmdLdFlash));
  // One beep belongs to the warning, the other to the error.
  EXPECT_EQ(h.view.beeps, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ProgramFlashStepFailure,
    ::testing::Values(
        StepFailure{"boot_negative", 0, -1,
                    "Boot Block Program Error-1 File missing or not found",
                    "Programming Boot Sector"},
        StepFailure{"boot_positive", 0, 3,
                    "Boot Block Program Error 3 File missing or not found",
                    "Programming Boot Sector"},
        StepFailure{"factory", 1, -104,
                    "Program space 0 Program Error-104.  M5246Relr3.bin file "
                    "missing or not found",
                    "Programming Factory Code Sector with revision 00.03"},
        StepFailure{"blank", 2, 5, "Program space 1 Program Error 5",
                    "Clearing User Program Sector."}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole release is checked before the warning: a file that fails is
// refused with its step's own error line, nothing is sent, and Prgm Flash
// stays offered for when the file is there.
struct ReleaseCase {
  const char* name;
  std::string file;
  std::int16_t status;
  // Used in order. A bad image queues none, because it is refused without a question. Going on
  // without a page takes two: Yes to that question, then Ok to the warning.
  std::vector<MsgAnswer> answers;  // a bad web page asks whether to go on
  const char* error;               // empty: none shown
  bool programs;
};

class ReleaseCheck : public ProgramFlashTest,
                     public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseCheck, RefusesBeforeAnythingIsSent) {
  const ReleaseCase& c = GetParam();
  h.program.releaseFolder = "/release";
  h.lib.badFiles[c.file] = c.status;
  h.view.answers = {c.answers.begin(), c.answers.end()};
  const auto o = gw::update::ProgramFlash(h.program);
  // The error is wrapped in std::string so that its characters are compared; two plain char
  // pointers would compare by address. A refused page shows no error line, only the progress text.
  EXPECT_EQ(h.view.isVisible(Control::txtError), std::string(c.error) != "");
  if (std::string(c.error) != "") {
    EXPECT_EQ(h.view.text(Control::txtError), c.error);
  }
  if (!c.programs) {
    EXPECT_EQ(o, gw::update::FlashOutcome::ReleaseRefused);
    // The streamed part is evaluated only when the check fails, so front() is called only when
    // there is a call to name.
    EXPECT_TRUE(h.lib.calls.empty()) << h.lib.ops().front();
    EXPECT_EQ(
        h.view.progressLines(),
        (std::vector<std::string>{
            c.file + " in /release: status " + std::to_string(c.status) + ".",
            "Nothing was sent to the unit.",
            "Put the release's files there, then press Prgm Flash "
            "again."}));
    EXPECT_TRUE(h.view.isEnabled(Control::cmdLdFlash));
    EXPECT_EQ(h.st.UpdateState, 1);
    EXPECT_FALSE(h.st.FlashReached);
  } else {
    EXPECT_EQ(o, gw::update::FlashOutcome::Rebooted);
    // Without its pages, and without asking for them.
    EXPECT_TRUE(h.lib.callsOf("flash_webservice").empty());
    EXPECT_EQ(flashed().size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReleaseCheck,
    ::testing::Values(
        ReleaseCase{"boot_image_missing",
                    "M5231ABoot.bin",
                    -20,
                    {},
                    "Boot Block Program Error-20 File missing or not found",
                    false},
        ReleaseCase{"factory_image_bad_crc",
                    "M5246Relr3.bin",
                    -25,
                    {},
                    "Program space 0 Program Error-25.  M5246Relr3.bin file "
                    "missing or not found",
                    false},
        ReleaseCase{"blank_image_short",
                    "M5258Blank.bin",
                    -29,
                    {},
                    "Program space 1 Program Error-29",
                    false},
        ReleaseCase{"a_page_missing_refused",
                    "index.html",
                    -20,
                    {MsgAnswer::No},
                    "",
                    false},
        ReleaseCase{"a_page_missing_going_on",
                    "reboot.html",
                    -20,
                    {MsgAnswer::Yes, MsgAnswer::Ok},
                    "",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the three images are already programmed, yet the state stays 1 and the link stays up, with
// no save or reboot. The progress text is emptied first, so the cause stands alone instead of
// following a step's text as it does after a failed image.
TEST_F(ProgramFlashTest, FailedWebLoadEndsTheSequenceWithTheErrorOnScreen) {
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::Yes};
  h.lib.script("flash_webservice", {-7, std::nullopt});
  gw::update::ProgramFlash(h.program);

  EXPECT_EQ(h.view.text(Control::txtError),
            "Webservice flash save error-7 - Retry.");
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  EXPECT_EQ(h.view.text(Control::txtResults), "Cause: status -7");
  EXPECT_FALSE(h.view.isEnabled(Control::cmdReboot));
  EXPECT_TRUE(h.view.isEnabled(Control::cmdLdFlash));
  EXPECT_EQ(h.st.UpdateState, 1);
  EXPECT_EQ(h.st.budlink, kLink);
  EXPECT_EQ(h.lib.callsOf("commit_config").size(), 0u);
  EXPECT_EQ(h.lib.callsOf("reboot").size(), 0u);
  // Emptied without a repaint, then the error and its cause, then Save +
  // Reboot disabled.
  const std::vector<std::string> tail = {
      "text txtResults=",
      "text txtError=Webservice flash save error-7 - Retry.",
      "show txtError",
      "beep",
      "text txtResults=Cause: status -7",
      "disable cmdReboot"};
  ASSERT_GE(h.view.log.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(h.view.log.end() - tail.size(),
                                     h.view.log.end()),
            tail);

  // A new attempt runs the whole sequence from its first box.
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  gw::update::ProgramFlash(h.program);
  // Three images from the failed attempt and three from this one: the retry does not resume at the
  // web pages.
  EXPECT_EQ(flashed().size(), 6u);
  EXPECT_EQ(h.st.UpdateState, 2);
}

struct ListCase {
  const char* name;
  int filled;  // slots holding "f0", "f1", ...
  // Decides how many names are joined, whatever the slots hold: three filled slots with a count of
  // 1 give "f0" and the NUL.
  int count;
  std::string list;
};

class WebPageListTest : public ::testing::TestWithParam<ListCase> {};

// Counts outside the slots must not read beyond the array: 40 still gives the eleven names f0 to
// f10. Zero and -1 give a string of one NUL, which has size 1 and so differs from an empty string.
TEST_P(WebPageListTest, JoinsTheCountedNamesAndEndsInANul) {
  std::array<std::string, gw::core::kWebFileSlots> files;
  for (int i = 0; i < GetParam().filled; ++i)
    files[static_cast<std::size_t>(i)] = "f" + std::to_string(i);
  EXPECT_EQ(gw::update::WebPageList(
                files, static_cast<std::int16_t>(GetParam().count)),
            GetParam().list);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, WebPageListTest,
    ::testing::Values(
        ListCase{"one", 3, 1, std::string("f0") + '\0'},
        ListCase{"three", 3, 3, std::string("f0:f1:f2") + '\0'},
        ListCase{"all_slots", 11, 11,
                 std::string("f0:f1:f2:f3:f4:f5:f6:f7:f8:f9:f10") + '\0'},
        ListCase{"beyond_the_slots", 11, 40,
                 std::string("f0:f1:f2:f3:f4:f5:f6:f7:f8:f9:f10") + '\0'},
        ListCase{"zero", 3, 0, std::string(1, '\0')},
        ListCase{"negative", 3, -1, std::string(1, '\0')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebPageListStartUp, HoldsTheSevenPagesWithSixColonsAndOneNul) {
  Harness h;
  const std::string list =
      gw::update::WebPageList(h.st.WebFiles, h.st.WebFileCount);
  EXPECT_EQ(list, kWebList);
  EXPECT_EQ(list.back(), '\0');
  // Seven names need six separators, so there is no colon before the closing NUL.
  EXPECT_EQ(std::count(list.begin(), list.end(), ':'), 6);
  // Handed to the library as 8-bit text, it ends in two zero bytes.
  EXPECT_EQ(list.c_str()[list.size()], '\0');
}

}  // namespace
}  // namespace gw::test
