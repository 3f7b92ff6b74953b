/*
 * Checks how numbers and texts turn into each other and how messages reach the window. The
 * table-driven part feeds NumText and LeadingNumber fixed pairs; NumText given a text is expected
 * to do both steps, reading the leading number and then rendering it. The last two tests each
 * build their own Harness and look at what its view recorded, so nothing carries over between
 * them.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

#include "tests/logic/support/harness.h"

namespace gw::test {
namespace {

struct NumCase {
  const char* name;
  double number;
  const char* text;
};

class NumTextTest : public ::testing::TestWithParam<NumCase> {};

TEST_P(NumTextTest, RendersAsTheWindowShowsIt) {
  EXPECT_EQ(gw::core::NumText(GetParam().number), GetParam().text);
}

// A number that is not negative gets a blank where the minus sign would stand, so 5 becomes " 5"
// and -1 stays "-1". A zero before the point is dropped, 0.5 giving " .5", while plain 0 keeps its
// digit.
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumTextTest,
    ::testing::Values(
        NumCase{"zero", 0, " 0"}, NumCase{"five", 5, " 5"},
        NumCase{"minus_one", -1, "-1"}, NumCase{"int16_min", -32768, "-32768"},
        NumCase{"model", 5246, " 5246"}, NumCase{"half", 0.5, " .5"},
        NumCase{"minus_half", -0.5, "-.5"}, NumCase{"date", 100825, " 100825"},
        NumCase{"fraction", 12.25, " 12.25"},
        NumCase{"no_thousands", 1234567, " 1234567"},
        NumCase{"int16_max", 32767, " 32767"}, NumCase{"quarter", 0.25, " .25"},
        NumCase{"minus_fraction", -12.5, "-12.5"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
  const char* name;
  const char* text;
  double number;
};

class LeadingNumberTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(LeadingNumberTest, ReadsTheNumberATextStartsWith) {
  EXPECT_DOUBLE_EQ(gw::core::LeadingNumber(GetParam().text), GetParam().number);
}

// Blanks are skipped even between digits, so " 1 0 0825" reads as 100825. Reading ends at the
// first character that cannot continue the number: "1.2.3" gives 1.2. A text without a number
// gives 0, the same as a real zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingNumberTest,
    ::testing::Values(TextCase{"digits", "5246", 5246},
                      TextCase{"leading_blank", " 100825", 100825},
                      TextCase{"blanks_inside", " 1 0 0825", 100825},
                      TextCase{"trailing_text", "1\r", 1},
                      TextCase{"negative", "-12abc", -12},
                      TextCase{"fraction", "0.5", 0.5},
                      TextCase{"exponent", "1E3", 1000},
                      TextCase{"no_number", "abc", 0}, TextCase{"empty", "", 0},
                      TextCase{"point_only", ".", 0},
                      TextCase{"second_point_ends", "1.2.3", 1.2}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextNumCase {
  const char* name;
  const char* text;
  const char* shown;
};

class NumTextOfText : public ::testing::TestWithParam<TextNumCase> {};

TEST_P(NumTextOfText, ReadsTheTextAsANumberFirst) {
  // The string_view selects the text form of NumText; "Rev" reads as 0 and so shows as " 0".
  EXPECT_EQ(gw::core::NumText(std::string_view(GetParam().text)),
            GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NumTextOfText,
    ::testing::Values(TextNumCase{"model", "5246", " 5246"},
                      TextNumCase{"negative", "-1", "-1"},
                      TextNumCase{"fraction", "0.5", " .5"},
                      TextNumCase{"empty", "", " 0"},
                      TextNumCase{"words", "Rev", " 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Messages, ShowErrorSetsShowsThenBeeps) {
  Harness h;
  gw::core::ShowError(h.program, "first");
  gw::core::ShowError(h.program, "second");
  EXPECT_EQ(h.view.text(gw::core::Control::txtError), "second");
  EXPECT_TRUE(h.view.isVisible(gw::core::Control::txtError));
  EXPECT_EQ(h.view.beeps, 2);
  const std::vector<std::string> once = {"text txtError=first", "show txtError",
                                         "beep"};
  // Two calls leave two rounds in the log; the first three entries are enough to pin the order.
  EXPECT_EQ(
      std::vector<std::string>(h.view.log.begin(), h.view.log.begin() + 3),
      once);
}

TEST(Messages, AppendLineOnAnEmptyBoxStartsWithALineBreak) {
  Harness h;
  // The break goes before the line, not after it, so the first line in the box has an empty one
  // above it.
  gw::core::AppendLine(h.program, "line");
  EXPECT_EQ(h.view.text(gw::core::Control::txtResults), "\r\nline");
}

}  // namespace
}  // namespace gw::test
