/*
 * Runs commands through SendCommand against a scripted library and a recording view. Each exchange
 * is a write, followed by a read only if the command holds a question mark and the write
 * succeeded. The tests script the library's status and reply first, then send, then check the
 * shared state (Instring, Er, MsgSentFlg), the calls the library received and the error line. A
 * call without a script succeeds, so only the step under test needs one.
 */
#include "link/send_command.h"

#include <gtest/gtest.h>

#include <string>

#include "core/messages.h"
#include "tests/logic/support/harness.h"

namespace gw::test {
namespace {

using gw::core::Control;

class SendCommandTest : public ::testing::Test {
 protected:
  // An arbitrary link number that the tests look for again in the recorded calls, which shows that
  // it is passed on to both write and read.
  SendCommandTest() { h.st.budlink = 42; }

  void send(const std::string& command) {
    h.st.CmdText = command;
    gw::link::SendCommand(h.program, h.st.budlink, h.st.CmdText);
  }
  std::string errorLine() const { return h.view.text(Control::txtError); }
  bool errorShown() const { return h.view.isVisible(Control::txtError); }

  // GoogleTest builds a new fixture for each test, so scripts, recorded calls and the view start
  // fresh every time.
  Harness h;
};

// What the library writes at the start of the 100 blanks, and what the
// caller then finds in Instring.
struct ReplyCase {
  const char* name;
  // A std::string and not a char pointer, because one reply contains a NUL that would end a C
  // string early.
  std::string reply;
  std::string instring;
};

// SendCommandTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ReplyTrimTest : public SendCommandTest,
                      public ::testing::WithParamInterface<ReplyCase> {};

// The order shows in "ABC  \n": the blanks that fill the buffer are trimmed up to the line feed,
// then the cut leaves "ABC  ". Cutting first and trimming afterwards would give "ABC".
TEST_P(ReplyTrimTest, TrimsTrailingBlanksThenCutsAtTheFirstLineFeed) {
  h.lib.script("device_read", {0, GetParam().reply});
  send("CAL:LOCK?");
  EXPECT_EQ(h.st.Instring, GetParam().instring);
  EXPECT_EQ(h.st.Er, 0);
  EXPECT_FALSE(errorShown());
}

// Fills the whole buffer, leaving neither a blank to trim nor a line feed to cut at.
const std::string kFull(100, 'A');

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTrimTest,
    ::testing::Values(
        ReplyCase{"digit_and_line_feed", "1\n", "1"},
        ReplyCase{"carriage_return_stays", "ABC\r\n", "ABC\r"},
        ReplyCase{"blanks_before_line_feed_stay", "ABC  \n", "ABC  "},
        ReplyCase{"leading_blanks_stay", "  ABC\n", "  ABC"},
        ReplyCase{"two_lines_keep_the_first", "first\nsecond\n", "first"},
        ReplyCase{"no_line_feed_stays_whole", "no line feed", "no line feed"},
        ReplyCase{"line_feed_first_leaves_empty", "\nrest", ""},
        ReplyCase{"nothing_written", "", ""},
        ReplyCase{"only_blanks_trimmed_not_tabs", "ABC\t", "ABC\t"},
        ReplyCase{"blank_after_tab_trimmed", "ABC \t ", "ABC \t"},
        ReplyCase{"nul_after_reply_stays", std::string("ABC\0", 4),
                  std::string("ABC\0", 4)},
        ReplyCase{"full_buffer_without_line_feed", kFull, kFull}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendCommandTest, WritesTheCommandAndOneLineFeedWithTheEndFlag) {
  send("*SAV 0");
  // ASSERT ends the test here if the count is wrong, before calls[0] is read from a list that may
  // be empty.
  ASSERT_EQ(h.lib.calls.size(), 1u);
  const auto& write = h.lib.calls[0];
  EXPECT_EQ(write.op, "device_write");
  EXPECT_EQ(write.link, 42);
  EXPECT_EQ(write.arg, 8);
  EXPECT_EQ(write.text, "*SAV 0\n");
}

// Instring keeps the reply to an earlier query, so a caller must not take it for an answer to this
// command. MsgSentFlg is set by the write alone.
TEST_F(SendCommandTest, CommandWithoutQuestionMarkMakesNoReadAndKeepsInstring) {
  h.st.Instring = "previous reply";
  send("*SAV 0");
  EXPECT_EQ(h.lib.ops(), std::vector<std::string>{"device_write"});
  EXPECT_EQ(h.st.Instring, "previous reply");
  EXPECT_EQ(h.st.MsgSentFlg, 1);
}

TEST_F(SendCommandTest, EmptyCommandIsALoneLineFeedAndNoQuery) {
  send("");
  EXPECT_EQ(h.lib.writes(), std::vector<std::string>{"\n"});
  EXPECT_EQ(h.lib.ops().size(), 1u);
}

// The question mark stands in the middle here: its position does not matter, and a plain text
// argument containing one also causes a read.
TEST_F(SendCommandTest, QuestionMarkAnywhereMakesAQuery) {
  h.lib.script("device_read", {0, "ok\n"});
  send("CAL:IDN lab ? bench");
  EXPECT_EQ(h.lib.ops(),
            (std::vector<std::string>{"device_write", "device_read"}));
  EXPECT_EQ(h.st.Instring, "ok");
}

TEST_F(SendCommandTest, ReadsWithTermCharFlagByteTenIntoFreshBlanks) {
  h.st.Instring = "an earlier, longer reply that must not leak into the buffer";
  h.lib.script("device_read", {0, "x\n"});
  send("DIAG:IDN?");
  const auto reads = h.lib.callsOf("device_read");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].link, 42);
  EXPECT_EQ(reads[0].arg, 128);
  EXPECT_EQ(reads[0].text, "\n");  // the termination byte, 10
  // The fake also fails the test unless the buffer is 100 blanks and the
  // length word 100.
  EXPECT_EQ(reads[0].buffer, std::string(100, ' '));
}

TEST_F(SendCommandTest, HidesTheErrorLineBeforeAndAfterTheWrite) {
  gw::core::ShowError(h.program, "old error");
  // Drops the entries that ShowError made, so the log compared below holds only what SendCommand
  // did.
  h.view.log.clear();
  send("*SAV 0");
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(h.view.log,
            (std::vector<std::string>{"hide txtError", "hide txtError"}));
}

struct FailureCase {
  const char* name;
  std::int16_t status;
  const char* text;
};

class WriteFailureTest : public SendCommandTest,
                         public ::testing::WithParamInterface<FailureCase> {};

// The command is a query, so the missing read comes from the failed write. Instring and MsgSentFlg
// stay as they were before the call.
TEST_P(WriteFailureTest, ShowsTheErrorOnceAndMakesNoRead) {
  h.st.Instring = "kept";
  h.lib.script("device_write", {GetParam().status, {}});
  send("DIAG:IDN?");
  EXPECT_EQ(h.st.Er, GetParam().status);
  EXPECT_EQ(errorLine(), GetParam().text);
  EXPECT_TRUE(errorShown());
  EXPECT_EQ(h.view.beeps, 1);
  EXPECT_EQ(h.lib.ops(), std::vector<std::string>{"device_write"});
  EXPECT_EQ(h.st.Instring, "kept");
  EXPECT_EQ(h.st.MsgSentFlg, 0);
}

// The status follows the text in the form NumText gives: 15 brings its own blank, while -1 puts
// the minus sign directly after "Error".
INSTANTIATE_TEST_SUITE_P(
    Statuses, WriteFailureTest,
    ::testing::Values(FailureCase{"positive", 15, "device Write Error 15"},
                      FailureCase{"minus_one", -1, "device Write Error-1"},
                      FailureCase{"lowest", -32768,
                                  "device Write Error-32768"}),
    [](const auto& info) { return std::string(info.param.name); });

class ReadFailureTest : public SendCommandTest,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReadFailureTest, ShowsTheErrorAndLeavesTheRawBuffer) {
  h.lib.script("device_read", {GetParam().status, "part\n"});
  send("CAL:LOCK?");
  EXPECT_EQ(h.st.Er, GetParam().status);
  EXPECT_EQ(errorLine(), GetParam().text);
  EXPECT_TRUE(errorShown());
  EXPECT_EQ(h.view.beeps, 1);
  // Five characters of reply and 95 blanks make up the 100 of the buffer: after a failed read
  // neither the trimming nor the cut is done.
  EXPECT_EQ(h.st.Instring, "part\n" + std::string(95, ' '));
  // Set after the write, which went through.
  EXPECT_EQ(h.st.MsgSentFlg, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ReadFailureTest,
    ::testing::Values(FailureCase{"positive", 5, "Device Read Error 5"},
                      FailureCase{"minus_one", -1, "Device Read Error-1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendCommandTest, ReadThatWritesNothingLeavesOneHundredBlanks) {
  // Status 17 with no reply text leaves the buffer untouched, unlike a successful empty read,
  // which ends as an empty Instring.
  h.lib.script("device_read", {17, {}});
  send("CAL:IDN?");
  EXPECT_EQ(h.st.Instring, std::string(100, ' '));
}

TEST_F(SendCommandTest, SuccessfulExchangeMarksTraffic) {
  h.lib.script("device_read", {0, "1\n"});
  send("CAL:LOCK?");
  EXPECT_EQ(h.st.MsgSentFlg, 1);
  EXPECT_EQ(h.view.beeps, 0);
}

// A scripted result serves one call: the write of the second command succeeds again, and that
// command hides the error of the first. A caller that sends several commands in a row therefore
// has to check Er after each one, or an early failure goes unseen.
TEST_F(SendCommandTest, OnlyTheLastFailureOfARunStaysOnShow) {
  h.lib.script("device_write", {3, {}});
  send("DIAG:SN 1234567");
  h.lib.script("device_read", {0, "x\n"});
  send("DIAG:IDN?");
  EXPECT_FALSE(errorShown());
  h.lib.script("device_write", {4, {}});
  send("*SAV 0");
  EXPECT_EQ(errorLine(), "device Write Error 4");
  EXPECT_TRUE(errorShown());
}

}  // namespace
}  // namespace gw::test
