// A second Ctrl-C stops at once: what the record takes and the one line
// the operator reads, from how far the run got.
#include "console/last_word.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace gw::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The assertions look only at the id in front and the failure text at the end, so the time itself
// is not compared. A fixed value keeps the run independent of the clock.
constexpr std::time_t kT0 = 1797400000;

struct WordCase {
  const char* name;
  bool recorded;  // the record holds the unit whole
  bool lockCleared;
  bool flashReached;
  bool flashUnderWay;
  const char* said;
};

class LastWordOf : public ::testing::TestWithParam<WordCase> {};

TEST_P(LastWordOf, NamesWhatPutsTheUnitRight) {
  const WordCase& c = GetParam();
  gw::core::ProgramState s;
  s.OldIDN = "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver 10.03.12";
  s.SNstring = "7654321";
  // The length is given because the text holds a NUL: eight characters, the NUL and two spaces
  // make 11. Without it the string would end at "3C:4D:5E" and lose the padding that the program's
  // buffer has.
  s.macaddr = std::string("3C:4D:5E\0  ", 11);
  s.Lockstate = 1;
  // Without a record, RecordId and RecordHolds keep their defaults, so there is no id that a
  // restore command could name.
  if (c.recorded) {
    s.RecordId = "20261216-101530-4242";
    s.RecordHolds = {true, true, true};
  }
  s.LockCleared = c.lockCleared;
  s.FlashReached = c.flashReached;
  const auto w = gw::console::lastWordOf(s, c.flashUnderWay, kT0);
  EXPECT_THAT(w.said, HasSubstr(c.said));
  if (c.recorded) {
    EXPECT_THAT(w.recordLine, StartsWith("20261216-101530-4242 "));
    // The match takes in the line feed, so the line has to come complete, ready to be appended.
    EXPECT_THAT(w.recordLine,
                HasSubstr(" failure \"Stopped at once by a second Ctrl-C\"\n"));
  } else {
    EXPECT_EQ(w.recordLine, "");
  }
}

// The same state is said differently with and without a record: a cleared lock points to restore
// --record with the id, or else to the link and Exit. A programmed unit without a record gets its
// serial number and MAC spelled out.
INSTANTIATE_TEST_SUITE_P(
    Runs, LastWordOf,
    ::testing::Values(
        WordCase{"nothing_yet", false, false, false, false,
                 "nothing was changed on the unit."},
        WordCase{"lock_cleared", true, true, false, false,
                 "lock is left cleared: run gateway-update-cli restore "
                 "--record 20261216-101530-4242"},
        WordCase{"lock_cleared_without_a_record", false, true, false, false,
                 "link to the unit and Exit"},
        // A step under way may have reached the unit already.
        WordCase{"first_step_under_way", true, true, false, true,
                 "unfinished: once the unit answers, run gateway-update-cli "
                 "restore --record 20261216-101530-4242"},
        WordCase{"programmed", true, false, true, false,
                 "restore --record 20261216-101530-4242"},
        WordCase{"programmed_without_a_record", false, false, true, false,
                 "the unit's identity was serial 7654321, MAC 3C:4D:5E"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
