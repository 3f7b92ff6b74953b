/*
 * Checks how CheckFirmwareDate reads the serial number and the firmware date from the identity in
 * OldIDN and compares the date with 100825. An older or equal date enables Prgm Flash and returns
 * true, a newer one returns false and leaves the button alone, and an identity that can't be split
 * returns false and disables it. Most cases are rows of one table; the tests after it start from a
 * button or a progress window that is already set.
 */
#include "unit/firmware_date.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/logic/support/harness.h"

namespace gw::test {
namespace {

using gw::core::Control;
using Lines = std::vector<std::string>;

// The digits are the date as a number, so a leading zero is lost: 09.12.31 appears as 91231.
Lines needsUpdating(const std::string& digits) {
  return {"Current firmware dated  " + digits + " needs updating.",
          "New firmware revision date is 100825.",
          "Please verify that this is the correct unit to be updated.",
          "Next press the Program Flash Button to update this unit."};
}
// The text says that no update is needed, yet the rows with this report still expect programming
// to be offered.
const Lines kSame = {
    "Current firmware dated 100825 is the same as the new revision date.",
    "The current firmware does not need updating.",
    "Press Exit to end this program."};
const Lines kNewer = {"Current firmware is newer than this revision date.",
                      "Press Exit to end this program."};
const Lines kUnreadable = {
    "The serial number and firmware date could not be read from the unit's "
    "identity.",
    "This unit can't be updated with this program."};

// One identity and what must follow from it in the state, the progress window and the button.
struct IdnCase {
  const char* name;
  std::string idn;
  std::string serial;  // what SNstring holds afterwards
  Lines progress;
  bool offered;  // Prgm Flash enabled and the result true
};

class CheckFirmwareDateTest : public ::testing::TestWithParam<IdnCase> {
 protected:
  Harness h;
};

TEST_P(CheckFirmwareDateTest, ParsesTheIdentityAndReports) {
  const IdnCase& c = GetParam();
  h.st.OldIDN = c.idn;
  // A marker that tells a serial number left untouched from one set to empty: an unreadable
  // identity keeps "before", a blank serial field gives "".
  h.st.SNstring = "before";
  const bool offered = gw::unit::CheckFirmwareDate(h.program);
  EXPECT_EQ(h.st.SNstring, c.serial);
  // Every report replaces what the progress window held.
  EXPECT_EQ(h.view.progressLines(), c.progress);
  EXPECT_EQ(offered, c.offered);
  // The button starts out disabled in a new Harness, so the newer date, which doesn't touch it,
  // also ends with it disabled here.
  EXPECT_EQ(h.view.isEnabled(Control::cmdLdFlash), c.offered);
  EXPECT_EQ(h.st.OldIDN, c.idn);
  // A step of pure logic: no traffic, no beep, no error line.
  EXPECT_TRUE(h.lib.calls.empty());
  EXPECT_EQ(h.view.beeps, 0);
  EXPECT_FALSE(h.view.isVisible(Control::txtError));
}

// Ends with the third comma, so a row adds the field that holds the date. Used alone it is the
// identity with an empty fourth field.
const char* const kHead = "Kelvra Electronics, 5246, 1234567,";

INSTANTIATE_TEST_SUITE_P(
    Identities, CheckFirmwareDateTest,
    ::testing::Values(
        IdnCase{"release_date", std::string(kHead) + "Rev 00.03 Ver 10.08.25",
                "1234567", kSame, true},
        IdnCase{"day_before", std::string(kHead) + "Rev 00.02 Ver 10.08.24",
                "1234567", needsUpdating("100824"), true},
        IdnCase{"year_before", std::string(kHead) + "Rev 00.01 Ver 09.12.31",
                "1234567", needsUpdating("91231"), true},
        IdnCase{"next_year", std::string(kHead) + "Rev 00.04 Ver 11.01.05",
                "1234567", kNewer, false},
        IdnCase{"long_serial_field_gives_last_seven",
                "Kelvra Electronics, 5246, SN-0009876543,Rev 00.03 Ver "
                "10.08.25",
                "9876543", kSame, true},
        IdnCase{"seven_character_field_whole",
                "Kelvra Electronics, 5246, 123456,Rev 00.03 Ver 10.08.25",
                " 123456", kSame, true},
        IdnCase{"short_field_less_its_blank",
                "Kelvra Electronics, 5246, 12345,Rev 00.03 Ver 10.08.25",
                "12345", kSame, true},
        IdnCase{"short_field_without_blank",
                "Kelvra Electronics, 5246,A1,Rev 00.03 Ver 10.08.25", "A1",
                kSame, true},
        IdnCase{"blank_serial_field_gives_empty",
                "Kelvra Electronics, 5246, ,Rev 00.03 Ver 10.08.25", "", kSame,
                true},
        IdnCase{"empty_serial_field",
                "Kelvra Electronics, 5246,,Rev 00.03 Ver 10.08.25", "", kSame,
                true},
        IdnCase{"no_ver_read_from_third_character",
                std::string(kHead) + "XY100825", "1234567", kSame, true},
        IdnCase{"single_dot_revision_without_ver",
                std::string(kHead) + "Rev 00.03", "1234567", needsUpdating("0"),
                true},
        IdnCase{"single_dot_date", std::string(kHead) + "Rev 00.03 Ver 10.08",
                "1234567", needsUpdating("100808"), true},
        IdnCase{"date_without_dots",
                std::string(kHead) + "Rev 00.03 Ver 100901", "1234567", kNewer,
                false},
        IdnCase{"third_dot_drops_the_rest",
                std::string(kHead) + "Rev 00.03 Ver 10.08.25.99", "1234567",
                kSame, true},
        IdnCase{"date_without_number", std::string(kHead) + "Rev 00.03 Ver xx",
                "1234567", needsUpdating("0"), true},
        IdnCase{"nothing_after_ver", std::string(kHead) + "Rev 00.03 Ver",
                "1234567", needsUpdating("0"), true},
        IdnCase{"fifth_field_holds_the_date",
                std::string(kHead) + "Rev 00.03 Ver 11.01.01,Ver 10.08.01",
                "1234567", needsUpdating("100801"), true},
        IdnCase{"two_commas", "Kelvra Electronics, 5246, 1234567", "before",
                kUnreadable, false},
        IdnCase{"empty_identity", "", "before", kUnreadable, false},
        IdnCase{"empty_fourth_field", std::string(kHead), "before", kUnreadable,
                false},
        IdnCase{"nothing_after_fourth_comma",
                std::string(kHead) + "Rev 00.03 Ver 10.08.25,", "before",
                kUnreadable, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The button is enabled beforehand, which the table can't show: a newer date returns false but
// doesn't disable it.
TEST(CheckFirmwareDate, NewerFirmwareLeavesPrgmFlashAsItWas) {
  Harness h;
  h.view.setEnabled(Control::cmdLdFlash, true);
  h.st.OldIDN = std::string(kHead) + "Rev 00.04 Ver 11.01.05";
  EXPECT_FALSE(gw::unit::CheckFirmwareDate(h.program));
  EXPECT_TRUE(h.view.isEnabled(Control::cmdLdFlash));
}

// The counterpart of the test above: here the enabled button has to be switched off, as without
// commas there is neither a serial number nor a date.
TEST(CheckFirmwareDate, UnreadableIdentityDisablesPrgmFlash) {
  Harness h;
  h.view.setEnabled(Control::cmdLdFlash, true);
  h.st.OldIDN = "Kelvra Electronics 5246";
  EXPECT_FALSE(gw::unit::CheckFirmwareDate(h.program));
  EXPECT_FALSE(h.view.isEnabled(Control::cmdLdFlash));
}

TEST(CheckFirmwareDate, ReplacesWhatTheProgressWindowHeld) {
  Harness h;
  // Text from an earlier step, which would show up as an extra line if the report were appended.
  h.view.setText(Control::txtResults, "Link created to inst0");
  h.st.OldIDN = std::string(kHead) + "Rev 00.03 Ver 10.08.25";
  gw::unit::CheckFirmwareDate(h.program);
  EXPECT_EQ(h.view.progressLines(), kSame);
}

}  // namespace
}  // namespace gw::test
