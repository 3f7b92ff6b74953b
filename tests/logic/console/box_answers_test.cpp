// The update's message boxes answered from the command line's flags, on the
// terminal, or not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "console/update_run.h"
#include "tests/logic/console/console_rig.h"
#include "unit/recorded_offer.h"
#include "update/program_flash.h"

namespace gw::test {
namespace {

using gw::console::AnswerFlags;
using gw::core::MsgAnswer;
using gw::core::MsgButtons;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Built by a function: brace-built in the tables below, GCC 12 warns that
// the record's string may be used uninitialized.
AnswerFlags flagsOf(bool yes = false, std::optional<bool> webPages = {},
                    std::string record = {}) {
  // webPages has three states: unset leaves the question open, while false and true both answer
  // it. An empty record means that no update is named.
  AnswerFlags f;
  f.yes = yes;
  f.webPages = webPages;
  f.record = std::move(record);
  return f;
}

// Every row below uses the same prompt, so the title and the buttons are all that tells one box
// from another. Taking the titles from the program's own constants keeps these tests in step when
// a wording changes.
const std::string kWarning(gw::update::kWarningTitle);
const std::string kWebPages(gw::update::kWebPagesTitle);
const std::string kFinish(gw::unit::kFinishTitle);
const std::string kNoRecord(gw::update::kNoRecordTitle);

// typed holds the lines the terminal hands out in order, and by is the source expected in brackets
// after the answer. asked shows how far the typed lines were used: a row may supply a line that
// must stay unread, and then asked is lower than the number of lines.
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

// Replays one row through messageBox and checks the answer, the two lines that report it and the
// number of questions it took.
TEST_P(BoxAnswer, ComesFromTheFlagThenTheTerminalElseTheClosedBox) {
  const AnswerCase& c = GetParam();
  ConsoleRig rig(c.flags);
  rig.terminal.isTerminal = c.terminal;
  rig.terminal.typed = c.typed;
  EXPECT_EQ(rig.view.messageBox("the prompt", c.title, c.buttons), c.answer);
  const std::string shown = "[" + c.title + "] the prompt";
  // The second line names the answer and its source. For the row web_pages_flag_yes it reads "  ->
  // Yes (--web-pages)".
  const std::string told = std::string("  -> ") +
                           gw::console::answerName(c.answer) + " (" + c.by +
                           ")";
  // Exactly two lines are expected even when the terminal was asked three times, because the
  // questions are recorded apart, in terminal.questions.
  EXPECT_THAT(rig.outLines(), ElementsAre(shown, told));
  EXPECT_EQ(rig.terminal.questions.size(), c.asked);
}

// Where a flag fits the box, the typed line contradicts it and asked is 0, which shows that the
// flag wins. Typed answers ignore case and outer blanks, as " Cancel " shows. After three stray
// words the box closes, so the "ok" in fourth place is never read. End of input still counts one
// question, since it is found only by asking. A closed box gives Cancel or No, and Enter gives OK
// on the warning but No where No is the default.
INSTANTIATE_TEST_SUITE_P(
    Sources, BoxAnswer,
    ::testing::Values(AnswerCase{"yes_flag_answers_the_warning",
                                 flagsOf(true),
                                 true,
                                 {"cancel"},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Ok,
                                 "--yes",
                                 0},
                      AnswerCase{"web_pages_flag_no",
                                 flagsOf(false, false),
                                 true,
                                 {"yes"},
                                 kWebPages,
                                 MsgButtons::YesNo,
                                 MsgAnswer::No,
                                 "--web-pages",
                                 0},
                      AnswerCase{"web_pages_flag_yes",
                                 flagsOf(false, true),
                                 false,
                                 {},
                                 kWebPages,
                                 MsgButtons::YesNo,
                                 MsgAnswer::Yes,
                                 "--web-pages",
                                 0},
                      // --yes is for the warning only: the web pages are asked.
                      AnswerCase{"yes_flag_leaves_web_pages_to_the_terminal",
                                 flagsOf(true),
                                 true,
                                 {"n"},
                                 kWebPages,
                                 MsgButtons::YesNo,
                                 MsgAnswer::No,
                                 "terminal",
                                 1},
                      AnswerCase{"terminal_enter_takes_the_first_button",
                                 flagsOf(),
                                 true,
                                 {""},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Ok,
                                 "terminal",
                                 1},
                      AnswerCase{"terminal_cancel",
                                 flagsOf(),
                                 true,
                                 {" Cancel "},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Cancel,
                                 "terminal",
                                 1},
                      AnswerCase{"terminal_asks_again_after_a_stray_word",
                                 flagsOf(),
                                 true,
                                 {"maybe", "ok"},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Ok,
                                 "terminal",
                                 2},
                      AnswerCase{"terminal_gives_up_after_three_stray_words",
                                 flagsOf(),
                                 true,
                                 {"a", "b", "c", "ok"},
                                 kWebPages,
                                 MsgButtons::YesNo,
                                 MsgAnswer::No,
                                 "no answer",
                                 3},
                      AnswerCase{"end_of_input_closes_the_box",
                                 flagsOf(),
                                 true,
                                 {},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Cancel,
                                 "end of input",
                                 1},
                      // Finishing the record's update of a unit that shows its
                      // serial number and MAC is no choice of which unit.
                      AnswerCase{"yes_flag_finishes_an_update_the_unit_shows",
                                 flagsOf(true),
                                 false,
                                 {},
                                 kFinish,
                                 MsgButtons::YesNoDefaultNo,
                                 MsgAnswer::Yes,
                                 "--yes",
                                 0},
                      AnswerCase{"enter_answers_no_where_no_is_the_default",
                                 flagsOf(),
                                 true,
                                 {""},
                                 kNoRecord,
                                 MsgButtons::YesNoDefaultNo,
                                 MsgAnswer::No,
                                 "terminal",
                                 1},
                      AnswerCase{"yes_flag_never_programs_without_a_record",
                                 flagsOf(true),
                                 false,
                                 {},
                                 kNoRecord,
                                 MsgButtons::YesNoDefaultNo,
                                 MsgAnswer::No,
                                 "no answer",
                                 0},
                      AnswerCase{"neither_closes_the_box",
                                 flagsOf(),
                                 false,
                                 {"ok"},
                                 kWarning,
                                 MsgButtons::OkCancel,
                                 MsgAnswer::Cancel,
                                 "no answer",
                                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A box with a single button leaves nothing to choose: it returns Ok, prints one line on standard
// error and adds no "  ->" line, so standard output stays empty.
TEST(BoxAnswer, AnOkBoxIsARefusalOnStandardError) {
  ConsoleRig rig;
  EXPECT_EQ(rig.view.messageBox("Use LAN Reset button", "Wrong IP address",
                                MsgButtons::Ok),
            MsgAnswer::Ok);
  EXPECT_THAT(rig.errLines(),
              ElementsAre("[Wrong IP address] Use LAN Reset button"));
  EXPECT_THAT(rig.outLines(), IsEmpty());
}

// Stricter than a message box, where a stray word is asked again. Here "ok" is a No at once: if it
// were asked again, the second call would go on to read "YES" and return Yes. Enter is a No as
// well, and capitals make no difference.
TEST(BoxAnswer, RestoresQuestionTakesOnlyAYes) {
  ConsoleRig rig;
  rig.terminal.isTerminal = true;
  rig.terminal.typed = {"", "ok", "YES"};
  for (MsgAnswer want : {MsgAnswer::No, MsgAnswer::No, MsgAnswer::Yes})
    EXPECT_EQ(rig.answers.confirm("Write?").answer, want);
  // The capital in "No" marks the answer that Enter gives.
  EXPECT_EQ(rig.terminal.questions.back(), "Write? [yes/No]: ");
}

// Which update an erased unit is: only its label tells, so --yes never
// picks one; --record names it, or the serial number typed from the label.
struct PickCase {
  // Each row sets up the flags and the terminal in the same way as AnswerCase does for the message
  // boxes.
  const char* name;
  AnswerFlags flags;
  bool terminal;
  std::deque<std::string> typed;
  // The index of the chosen item in the list offered, not a serial number; empty when nothing was
  // picked.
  std::optional<std::size_t> picked;
  std::string told;  // the line that says what was picked
};

class WhichUnitPick : public ::testing::TestWithParam<PickCase> {};

// Offers the same four items in each row, so the flags and the typed lines alone decide the
// outcome.
TEST_P(WhichUnitPick, ByRecordFlagOrTheLabelsSerialNumberNeverByYes) {
  const PickCase& c = GetParam();
  ConsoleRig rig(c.flags);
  rig.terminal.isTerminal = c.terminal;
  rig.terminal.typed = c.typed;
  // An item holds the text shown, the serial number and the update's id. Two items share 1234567,
  // so that number cannot settle the choice by itself, and the item with the empty id is the one
  // reported as "this update".
  const std::vector<gw::core::ChoiceItem> items = {
      {"serial 7654321 (update u1)", "7654321", "u1"},
      {"serial 1234567 (update u2)", "1234567", "u2"},
      {"serial 1234567 (update u3)", "1234567", "u3"},
      {"serial 5555555 (this update)", "5555555", ""}};
  EXPECT_EQ(rig.view.chooseOne("the prompt", "Which unit is this?", items),
            c.picked);
  // Only the verdict line is compared; other lines may be printed around it.
  EXPECT_THAT(rig.outLines(), Contains(c.told));
  // The offered items are kept whether or not one was picked, as the rows that pick none check
  // too.
  EXPECT_EQ(rig.view.lastChoice(), items);
}

// --record u1 gives index 0 although the typed serial number belongs to other items, so the flag
// comes before the terminal. Typed numbers are trimmed: " 7654321 " matches index 0, and 5555555
// matches index 3. 1234567 matches both index 1 and index 2, and the result is none, not the first
// of them. Three unknown numbers use up the attempts, so the valid fourth line is never read. An
// id that was not offered, u9, also picks none.
INSTANTIATE_TEST_SUITE_P(
    Sources, WhichUnitPick,
    ::testing::Values(
        PickCase{"yes_flag_picks_none",
                 flagsOf(true, true),
                 false,
                 {},
                 std::nullopt,
                 "  -> none (no answer)"},
        PickCase{"record_flag_names_its_update",
                 flagsOf(true, true, "u1"),
                 true,
                 {"1234567"},
                 0,
                 "  -> update u1 (--record)"},
        PickCase{"record_flag_of_none_offered",
                 flagsOf(false, {}, "u9"),
                 false,
                 {},
                 std::nullopt,
                 "  -> none (--record)"},
        PickCase{"serial_typed_from_the_label",
                 flagsOf(),
                 true,
                 {" 7654321 "},
                 0,
                 "  -> update u1 (terminal)"},
        PickCase{"serial_of_this_update",
                 flagsOf(),
                 true,
                 {"5555555"},
                 3,
                 "  -> this update (terminal)"},
        PickCase{"serial_of_two_updates_needs_their_id",
                 flagsOf(),
                 true,
                 {"1234567"},
                 std::nullopt,
                 "  -> none (several updates of that serial number: name one "
                 "with --record)"},
        PickCase{"enter_picks_none",
                 flagsOf(),
                 true,
                 {""},
                 std::nullopt,
                 "  -> none (terminal)"},
        PickCase{"three_unknown_serials_pick_none",
                 flagsOf(),
                 true,
                 {"1", "2", "3", "7654321"},
                 std::nullopt,
                 "  -> none (terminal)"}),
    [](const auto& info) { return std::string(info.param.name); });

// --record names the erased unit that was at the address when the run
// began: after the unit restarts, the one that answers may be another, and
// only the label, typed on a terminal, names it.
TEST(BoxAnswer, RecordNamesNoUnitAfterItRestarts) {
  // Unlike in the list above, 1234567 belongs to one item only, so typing it is enough to pick
  // index 1.
  const std::vector<gw::core::ChoiceItem> items = {
      {"serial 7654321 (update u1)", "7654321", "u1"},
      {"serial 1234567 (update u2)", "1234567", "u2"}};
  // Both ways are needed: with a terminal the label can still be typed in, and without one nothing
  // is left that could name the unit.
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "no terminal");
    // The flag and the typed line disagree on purpose. If u1 still counted after the restart the
    // pick would be index 0; index 1 can only come from the typed serial number.
    ConsoleRig rig(flagsOf(true, true, "u1"));
    rig.terminal.isTerminal = terminal;
    rig.terminal.typed = {"1234567"};
    // Before the restart the record flag is enough to make a pick possible, even with no terminal.
    // After unitRestarts only a terminal is, so canPick then equals the loop's variable.
    EXPECT_TRUE(rig.answers.canPick());
    rig.answers.unitRestarts();
    EXPECT_EQ(rig.answers.canPick(), terminal);
    EXPECT_EQ(rig.view.chooseOne("the prompt", "Which unit is this?", items),
              terminal ? std::optional<std::size_t>(1) : std::nullopt);
    EXPECT_THAT(
        rig.outLines(),
        Contains(terminal
                     ? "  -> update u2 (terminal)"
                     : "  -> none (--record named the unit that "
                       "was there before it was told to save and restart)"));
  }
}

// An interrupt at a question answers it as a closed box, at once, and no
// later question is asked; a flag still answers as it was given.
TEST(BoxAnswer, CtrlCAnswersCancelOrNoAndAsksNothingMore) {
  // The web pages flag is given so that one box can still be answered after the interrupt; its
  // question comes last to show that the interrupt does not override it.
  ConsoleRig rig(flagsOf(false, true));
  rig.terminal.isTerminal = true;
  rig.terminal.ctrlC = true;
  // What a closed box answers depends on its buttons: Cancel where there is such a button, as
  // here, and No for the next box and for confirm.
  EXPECT_EQ(rig.view.messageBox("p", kWarning, MsgButtons::OkCancel),
            MsgAnswer::Cancel);
  EXPECT_EQ(rig.view.messageBox("p", kNoRecord, MsgButtons::YesNoDefaultNo),
            MsgAnswer::No);
  EXPECT_EQ(rig.answers.confirm("Write?").answer, MsgAnswer::No);
  EXPECT_EQ(rig.view.messageBox("p", kWebPages, MsgButtons::YesNo),
            MsgAnswer::Yes);
  EXPECT_THAT(rig.outLines(), Contains("  -> Cancel (Ctrl-C)"));
  EXPECT_THAT(rig.outLines(), Contains("  -> Yes (--web-pages)"));
  // Not even the first box leaves a question here, whereas end of input in the table above counts
  // one.
  EXPECT_THAT(rig.terminal.questions, IsEmpty());
}

// The two booleans say which flags the refusal has to ask for. They mirror the flags given: one
// that is already there must not be asked for again.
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
  // Comparing found with expected catches both mistakes, a missing hint and a needless one. With
  // --yes given, the text "answer: --yes" has to be absent.
  EXPECT_EQ(o.message.find("answer: --yes") != std::string::npos, c.asksForYes);
  EXPECT_EQ(o.message.find("answer: --web-pages") != std::string::npos,
            c.asksForWebPages);
  // The empty call list shows that the library was never used; the line on standard error checked
  // next only says so.
  EXPECT_THAT(rig.lib.calls, IsEmpty());
  EXPECT_THAT(rig.errLines(), Contains("Nothing was sent to the unit."));
}

// The three rows are the combinations that leave a box without an answer. Giving both flags
// settles the warning and the web pages, so that combination does not belong here.
INSTANTIATE_TEST_SUITE_P(
    Flags, Unanswerable,
    ::testing::Values(
        UnanswerableCase{"no_flags", flagsOf(), true, true},
        UnanswerableCase{"web_pages_alone", flagsOf(false, true), true, false},
        UnanswerableCase{"yes_alone", flagsOf(true), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
