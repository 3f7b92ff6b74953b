// gateway-update-cli's command line: what it takes, and what it refuses
// with a word that names the argument.
#include "console/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gw::test {
namespace {

using gw::console::Command;
using gw::console::CommandLine;
using Args = std::vector<std::string>;

// One accepted command line and every field expected from it. Rows fill this aggregate by
// position, so a field added or moved here shifts the meaning of each row below. The arguments
// start after the program's own name: the first entry is already a command or an option.
struct GoodCase {
  // Becomes the tail of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  Args args;
  Command command;
  std::string address;
  bool yes;
  // Three states: a row's {} is an empty optional, meaning the question was not answered on the
  // command line, while false is an explicit "no". Collapsing the two would lose the difference
  // between update_with_defaults and update_answered.
  std::optional<bool> webPages;
  // Seconds, fractions allowed, 120 when the option is absent. The exact comparison in the test
  // holds because 120 and 0.5 both have exact binary forms.
  double rebootWait;
  // Kept as text even when it is a number: "--record 3" gives "3", since the same option also
  // takes an id such as 20261216-101530-4242. Empty when not given.
  std::string record;
  bool json;
};

// Adds nothing to the parameterized base; it ties the row type to a suite name, giving tests such
// as Lines/GoodCommandLine.IsTaken/close.
class GoodCommandLine : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLine, IsTaken) {
  const GoodCase& c = GetParam();
  CommandLine line;
  std::string error;
  // Stops the case here on a refusal, since the fields compared below mean something only after a
  // successful parse; the parser's own message is printed with the failure.
  ASSERT_TRUE(gw::console::parseCommandLine(c.args, line, error)) << error;
  EXPECT_EQ(line.command, c.command);
  EXPECT_EQ(line.address, c.address);
  EXPECT_EQ(line.answers.yes, c.yes);
  EXPECT_EQ(line.answers.webPages, c.webPages);
  EXPECT_EQ(line.rebootWaitSeconds, c.rebootWait);
  EXPECT_EQ(line.record, c.record);
  EXPECT_EQ(line.json, c.json);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, GoodCommandLine,
    ::testing::Values(
        GoodCase{"update_with_defaults",
                 {"update"},
                 Command::Update,
                 "192.168.0.254",
                 false,
                 {},
                 120,
                 "",
                 false},
        GoodCase{"update_answered",
                 {"update", "-y", "--web-pages", "no", "--reboot-wait=0.5",
                  "192.168.0.254"},
                 Command::Update,
                 "192.168.0.254",
                 true,
                 false,
                 0.5,
                 "",
                 false},
        GoodCase{"options_before_the_command",
                 {"--json", "--web-pages=yes", "update", "10.0.0.7"},
                 Command::Update,
                 "10.0.0.7",
                 false,
                 true,
                 120,
                 "",
                 true},
        GoodCase{"restore_by_number",
                 {"restore", "--record", "3", "--yes"},
                 Command::Restore,
                 "192.168.0.254",
                 true,
                 {},
                 120,
                 "3",
                 false},
        GoodCase{"restore_by_id",
                 {"restore", "--record=20261216-101530-4242"},
                 Command::Restore,
                 "192.168.0.254",
                 false,
                 {},
                 120,
                 "20261216-101530-4242",
                 false},
        // The update an erased unit is, named from its label.
        GoodCase{"update_with_the_record_named",
                 {"update", "--yes", "--record", "20261216-1"},
                 Command::Update,
                 "192.168.0.254",
                 true,
                 {},
                 120,
                 "20261216-1",
                 false},
        GoodCase{"close",
                 {"close", "--record", "4", "--reason", "unit scrapped"},
                 Command::Close,
                 "192.168.0.254",
                 false,
                 {},
                 120,
                 "4",
                 false},
        GoodCase{"history_as_json",
                 {"history", "--json"},
                 Command::History,
                 "192.168.0.254",
                 false,
                 {},
                 120,
                 "",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  Args args;
  // Compared whole, not as a substring, so rewording a message in the parser means changing its
  // row here too.
  const char* error;
};

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

// Both checks are non-fatal, so a line wrongly accepted still shows what message, if any, was
// left. The parsed fields are not examined after a refusal.
TEST_P(BadCommandLine, IsRefused) {
  CommandLine line;
  std::string error;
  EXPECT_FALSE(gw::console::parseCommandLine(GetParam().args, line, error));
  EXPECT_EQ(error, GetParam().error);
}

// Some rows also pin how arguments are read. The word after an option is its value even with a
// leading dash, so "-1" is reported as out of range, not as an unknown option. A trailing blank is
// not trimmed from an address. For close with an address but neither record nor reason, the
// address is the complaint reported.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadCommandLine,
    ::testing::Values(
        BadCase{"nothing", {}, "no command given"},
        BadCase{"unknown_option",
                {"update", "--no-such-option"},
                "unknown option --no-such-option"},
        BadCase{"unknown_command", {"flash"}, "unknown command flash"},
        BadCase{"web_pages_word",
                {"update", "--web-pages", "maybe"},
                "--web-pages takes yes or no, not 'maybe'"},
        BadCase{"web_pages_without_value",
                {"update", "--web-pages"},
                "--web-pages needs a value"},
        BadCase{"negative_wait",
                {"update", "--reboot-wait", "-1"},
                "--reboot-wait takes seconds from 0 to 86400, not '-1'"},
        BadCase{"wait_not_a_number",
                {"update", "--reboot-wait", "2m"},
                "--reboot-wait takes seconds from 0 to 86400, not '2m'"},
        BadCase{
            "yes_with_a_value", {"update", "--yes=no"}, "--yes takes no value"},
        BadCase{"two_addresses",
                {"update", "192.168.0.254", "192.168.0.253"},
                "one address only: 192.168.0.253"},
        BadCase{"address_with_a_blank",
                {"update", "192.168.0.254 "},
                "not an address: 192.168.0.254 "},
        BadCase{"record_for_history",
                {"history", "--record", "1"},
                "--record does not go with this command"},
        BadCase{"close_without_a_reason",
                {"close", "--record", "1"},
                "close needs --record ID and --reason TEXT"},
        BadCase{"reason_for_update",
                {"update", "--reason", "why"},
                "--reason does not go with this command"},
        BadCase{"reason_with_a_line_break",
                {"close", "--record", "1", "--reason", "a\nb"},
                "--reason takes a line of printable text, not 'a\nb'"},
        BadCase{"record_with_a_slash",
                {"restore", "--record", "../x"},
                "--record takes an update's number or id, not '../x'"},
        BadCase{"history_with_an_address",
                {"history", "192.168.0.254"},
                "history takes no address: 192.168.0.254"},
        BadCase{"close_with_an_address",
                {"close", "192.168.0.254"},
                "close takes no address: 192.168.0.254"},
        BadCase{"history_with_yes",
                {"history", "--yes"},
                "--yes does not go with this command"}),
    [](const auto& info) { return std::string(info.param.name); });

// Help outranks errors: --bogus comes first and would alone be refused as an unknown option, yet
// the parse succeeds. Likewise --version passes without a command, where an empty line is refused.
TEST(CommandLine, HelpAndVersionStandForThemselvesAnywhere) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(gw::console::parseCommandLine({"update", "--bogus", "--help"},
                                            line, error));
  EXPECT_TRUE(line.help);
  ASSERT_TRUE(gw::console::parseCommandLine({"--version"}, line, error));
  EXPECT_TRUE(line.version);
}

}  // namespace
}  // namespace gw::test
