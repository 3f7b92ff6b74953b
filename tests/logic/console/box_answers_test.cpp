// The update's message boxes answered from the command line's flags, on the
// terminal, or not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "console/update_run.h"
#include "tests/logic/console/console_rig.h"
#include "update/program_flash.h"

namespace gw::test {
namespace {

using gw::console::AnswerFlags;
using gw::core::MsgAnswer;
using gw::core::MsgButtons;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kWarning(gw::update::kWarningTitle);
const std::string kWebPages(gw::update::kWebPagesTitle);

struct AnswerCase {
  const char* name;
  AnswerFlags flags;
  bool terminal;
  std::deque<std::string> typed;
  std::string title;
  MsgButtons buttons;
  MsgAnswer answer;
  std::string by;
  std::size_t asked;  // questions put on the terminal
};

class BoxAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(BoxAnswer, ComesFromTheFlagThenTheTerminalElseTheClosedBox) {
  const AnswerCase& c = GetParam();
  ConsoleRig rig(c.flags);
  rig.terminal.isTerminal = c.terminal;
  rig.terminal.typed = c.typed;
  EXPECT_EQ(rig.view.messageBox("the prompt", c.title, c.buttons), c.answer);
  const std::string shown = "[" + c.title + "] the prompt";
  const std::string told = std::string("  -> ") +
                           gw::console::answerName(c.answer) + " (" + c.by +
                           ")";
  EXPECT_THAT(rig.outLines(), ElementsAre(shown, told));
  EXPECT_EQ(rig.terminal.questions.size(), c.asked);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, BoxAnswer,
    ::testing::Values(AnswerCase{"yes_flag_answers_the_warning",
                                 {true, {}},
                                 true,
                                 {"cancel"},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Ok,
                                 "--yes",
                                 0},
                      AnswerCase{"web_pages_flag_no",
                                 {false, false},
                                 true,
                                 {"yes"},
                                 kWebPages,
                                 MsgButtons::YesNo,
                                 MsgAnswer::No,
                                 "--web-pages",
                                 0},
                      AnswerCase{"web_pages_flag_yes",
                                 {false, true},
                                 false,
                                 {},
                                 kWebPages,
                                 MsgButtons::YesNo,
                                 MsgAnswer::Yes,
                                 "--web-pages",
                                 0},
                      // --yes is for the warning only: the web pages are asked.
                      AnswerCase{"yes_flag_leaves_web_pages_to_the_terminal",
                                 {true, {}},
                                 true,
                                 {"n"},
                                 kWebPages,
                                 MsgButtons::YesNo,
                                 MsgAnswer::No,
                                 "terminal",
                                 1},
                      AnswerCase{"terminal_enter_takes_the_first_button",
                                 {},
                                 true,
                                 {""},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Ok,
                                 "terminal",
                                 1},
                      AnswerCase{"terminal_cancel",
                                 {},
                                 true,
                                 {" Cancel "},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Cancel,
                                 "terminal",
                                 1},
                      AnswerCase{"terminal_asks_again_after_a_stray_word",
                                 {},
                                 true,
                                 {"maybe", "ok"},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Ok,
                                 "terminal",
                                 2},
                      AnswerCase{"terminal_gives_up_after_three_stray_words",
                                 {},
                                 true,
                                 {"a", "b", "c", "ok"},
                                 kWebPages,
                                 MsgButtons::YesNo,
                                 MsgAnswer::No,
                                 "no answer",
                                 3},
                      AnswerCase{"end_of_input_closes_the_box",
                                 {},
                                 true,
                                 {},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Cancel,
                                 "end of input",
                                 1},
                      AnswerCase{"neither_closes_the_box",
                                 {},
                                 false,
                                 {"ok"},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Cancel,
                                 "no answer",
                                 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoxAnswer, AnOkBoxIsARefusalOnStandardError) {
  ConsoleRig rig;
  EXPECT_EQ(rig.view.messageBox("Use LAN Reset button", "Wrong IP address",
                                MsgButtons::Ok),
            MsgAnswer::Ok);
  EXPECT_THAT(rig.errLines(),
              ElementsAre("[Wrong IP address] Use LAN Reset button"));
  EXPECT_THAT(rig.outLines(), IsEmpty());
}

TEST(BoxAnswer, RestoresQuestionTakesOnlyAYes) {
  ConsoleRig rig;
  rig.terminal.isTerminal = true;
  rig.terminal.typed = {"", "ok", "YES"};
  for (MsgAnswer want : {MsgAnswer::No, MsgAnswer::No, MsgAnswer::Yes})
    EXPECT_EQ(rig.answers.confirm("Write?").answer, want);
  EXPECT_EQ(rig.terminal.questions.back(), "Write? [yes/No]: ");
}

struct UnanswerableCase {
  const char* name;
  AnswerFlags flags;
  bool asksForYes;
  bool asksForWebPages;
};

class Unanswerable : public ::testing::TestWithParam<UnanswerableCase> {};

// The first link clears the calibration lock before either box opens: an
// update that could not answer them must not send anything.
TEST_P(Unanswerable, UpdateDoesNotStart) {
  const UnanswerableCase& c = GetParam();
  ConsoleRig rig(c.flags);
  rig.unitAnswers();
  const auto o = gw::console::runUpdate(rig.driver, rig.events, rig.answers);
  EXPECT_EQ(o.exit, gw::console::Exit::Usage);
  EXPECT_EQ(o.message.find("answer: --yes") != std::string::npos, c.asksForYes);
  EXPECT_EQ(o.message.find("answer: --web-pages") != std::string::npos,
            c.asksForWebPages);
  EXPECT_THAT(rig.lib.calls, IsEmpty());
  EXPECT_THAT(rig.errLines(), Contains("Nothing was sent to the unit."));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, Unanswerable,
    ::testing::Values(UnanswerableCase{"no_flags", {}, true, true},
                      UnanswerableCase{
                          "web_pages_alone", {false, true}, true, false},
                      UnanswerableCase{"yes_alone", {true, {}}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
