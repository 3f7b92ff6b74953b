// A first link that meets an erased unit offers the record's unfinished
// updates, newest first, and finishes the one the operator names.
#include "unit/erased_offer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/buffer_text.h"
#include "tests/logic/unit/link_rig.h"

namespace gw::test {
namespace {

using gw::core::MsgAnswer;
using gw::core::UnfinishedUpdate;
using gw::unit::LinkOutcome;
using ::testing::HasSubstr;

// An identity whose serial number field is all zeros. The cases below pair it with a MAC address
// of zeros.
const std::string kErased =
    "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver 10.08.25";

// Builds one unfinished update of the record. The serial goes both into the identity text and into
// its own field, so the two agree as they would for one real unit.
UnfinishedUpdate held(int number, const std::string& serial,
                      const std::string& mac, bool programmed) {
  UnfinishedUpdate u;
  u.number = number;
  u.id = "held-" + std::to_string(number);
  // The number becomes the last digit of the day, so 2 gives day 12. It has to stay a single
  // digit, and a higher number means a later start, which makes kB newer than kA.
  u.began = "2026-12-1" + std::to_string(number) + "T10:00:00+0100";
  u.unit.address = "192.168.0.254";
  u.unit.identity =
      "Kelvra Electronics, 5246, " + serial + ",Rev 00.02 Ver 10.06.30";
  u.unit.serial = serial;
  u.unit.mac = mac;
  u.unit.userIdentity = "Bench " + serial;
  u.unit.lock = 1;
  // In the cases below this flag decides how a taken update goes on: true ends in Restored with
  // the serial number written, false ends in FlashAgain with nothing written.
  u.programmed = programmed;
  return u;
}

const UnfinishedUpdate kA = held(1, "7654321", "3C:4D:5E", true);
const UnfinishedUpdate kB = held(2, "1111111", "11:22:33", true);
const UnfinishedUpdate kUnprogrammed = held(3, "2222222", "22:33:44", false);

// One row: what the record holds, what the unit answers, and the operator's answers in the order
// of the boxes. The offered serials also fix how many boxes may appear.
struct OfferCase {
  const char* name;
  std::vector<UnfinishedUpdate> record;
  std::string unitIdn;  // what the unit answers
  std::string unitMac;
  std::vector<MsgAnswer> answers;
  std::vector<std::string> offered;  // serial numbers, in the order asked
  LinkOutcome outcome;
  std::string serialWritten;  // "DIAG:SN ..." sent, empty: nothing written
  std::string lastLine;       // of the progress window
};

class ErasedFirstLink : public LinkTest,
                        public ::testing::WithParamInterface<OfferCase> {};

// The record, the unit's replies and the answers must all be in place before LinkClick, as the
// whole dialogue runs inside that one call.
TEST_P(ErasedFirstLink, OffersTheRecordAndWritesOnlyWhatIsChosen) {
  const OfferCase& c = GetParam();
  h.record.held = c.record;
  reply("DIAG:IDN?", c.unitIdn + "\n");
  h.lib.mac = c.unitMac;
  h.view.answers = {c.answers.begin(), c.answers.end()};

  EXPECT_EQ(gw::unit::LinkClick(h.program), c.outcome);

  std::vector<std::string> asked;
  for (const ShownBox& box : h.view.boxes) {
    EXPECT_EQ(box.title, "Finish an interrupted update");
    const auto at = box.prompt.find("Serial number: ");
    // Must stop the test here: npos + 15 wraps round to 14, and the next line would then cut seven
    // characters from the wrong place.
    ASSERT_NE(at, std::string::npos);
    // The label is 15 characters long with its blank, so the seven characters after it are the
    // serial number.
    asked.push_back(box.prompt.substr(at + 15, 7));
  }
  EXPECT_EQ(asked, c.offered);
  bool wroteSerial = false;
  for (const std::string& cmd : commands()) {
    if (cmd.rfind("DIAG:SN ", 0) == 0) {
      EXPECT_EQ(cmd, "DIAG:SN " + c.serialWritten);
      wroteSerial = true;
    }
  }
  // The loop alone would pass if no serial number were sent at all. This check demands a write
  // where one is expected and none where the row leaves it empty.
  EXPECT_EQ(wroteSerial, !c.serialWritten.empty());
  // The erased values are never recorded as an identity.
  for (const auto& unit : h.record.captured) EXPECT_NE(unit.serial, "0000000");
  EXPECT_EQ(h.view.progressLines().back(), c.lastLine);
}

const std::string kRelinkToVerify =
    "DO NOT EXIT THIS PROGRAM UNTIL TOLD TO DO SO";

// In newest_first_the_older_taken the record is {kA, kB}: the box for 1111111 comes first and gets
// No, then 7654321 gets Yes, and only that one is written. In serial_restored_mac_erased the same
// record gives one box, because the unit's own 7654321 rules out kB although it is newer.
INSTANTIATE_TEST_SUITE_P(
    Offers, ErasedFirstLink,
    ::testing::Values(
        OfferCase{"no_record",
                  {},
                  kErased,
                  "00:00:00",
                  {},
                  {},
                  LinkOutcome::ErasedUnknown,
                  "",
                  "Nothing was written to the unit."},
        OfferCase{"one_taken",
                  {kA},
                  kErased,
                  "00:00:00",
                  {MsgAnswer::Yes},
                  {"7654321"},
                  LinkOutcome::Restored,
                  "7654321",
                  kRelinkToVerify},
        OfferCase{"one_declined",
                  {kA},
                  kErased,
                  "00:00:00",
                  {MsgAnswer::No},
                  {"7654321"},
                  LinkOutcome::ErasedUnknown,
                  "",
                  "Nothing was written to the unit."},
        OfferCase{"newest_first_the_older_taken",
                  {kA, kB},
                  kErased,
                  "00:00:00",
                  {MsgAnswer::No, MsgAnswer::Yes},
                  {"1111111", "7654321"},
                  LinkOutcome::Restored,
                  "7654321",
                  kRelinkToVerify},
        // The unit still shows its serial number: only its update fits.
        OfferCase{"serial_restored_mac_erased",
                  {kA, kB},
                  "Kelvra Electronics, 5246, 7654321,Rev 00.03 Ver 10.08.25",
                  "00:00:00",
                  {MsgAnswer::Yes},
                  {"7654321"},
                  LinkOutcome::Restored,
                  "7654321",
                  kRelinkToVerify},
        OfferCase{"programming_not_finished",
                  {kUnprogrammed},
                  kErased,
                  "00:00:00",
                  {MsgAnswer::Yes},
                  {"2222222"},
                  LinkOutcome::FlashAgain,
                  "",
                  "Press Prgm Flash to program the unit again."}),
    [](const auto& info) { return std::string(info.param.name); });

// Taking an update whose programming was not finished fills the state from the held entry, not
// from the erased values that the unit answers.
TEST_F(LinkTest, AnUpdateTakenOnGoesOnUnderItsOwnRecord) {
  h.record.held = {kUnprogrammed};
  reply("DIAG:IDN?", kErased + "\n");
  h.lib.mac = "00:00:00";
  h.view.answers = {MsgAnswer::Yes};
  click();
  const auto& s = h.st;
  EXPECT_EQ(s.UpdateState, gw::core::stage::kIdentified);
  EXPECT_EQ(s.OldIDN, kUnprogrammed.unit.identity);
  EXPECT_EQ(s.SNstring, "2222222");
  // The length is given because the text holds a NUL: eight characters, the NUL and two blanks
  // make 11. Without it the string would end at the NUL.
  EXPECT_EQ(s.macaddr, std::string("22:33:44\0  ", 11));
  EXPECT_EQ(s.userIDN, "Bench 2222222");
  EXPECT_EQ(s.Lockstate, 1);
  EXPECT_EQ(s.RecordId, "held-3");
  EXPECT_TRUE(s.FlashReached);
  EXPECT_TRUE(prgmFlash());
  // The held entry is carried on with, so no new one is begun.
  EXPECT_TRUE(h.record.log.empty());
}

TEST_F(LinkTest, AnErasedUnitWithNoUpdateTakenIsOfferedAgainOnARelink) {
  reply("DIAG:IDN?", kErased + "\n");
  h.lib.mac = "00:00:00";
  click();
  EXPECT_EQ(h.view.progressLines(),
            (Lines{"This unit's identity was erased.",
                   "This computer holds no record of it.",
                   "Nothing was written to the unit."}));
  EXPECT_FALSE(prgmFlash());
  // The state stays at 0, so the next click is handled as a first link again and can make the
  // offer.
  EXPECT_EQ(h.st.UpdateState, 0);
  EXPECT_TRUE(h.record.log.empty());

  h.record.held = {kA};
  h.view.answers = {MsgAnswer::No};
  click();
  // Counts the boxes of both clicks: the first had no update to offer and showed none.
  EXPECT_EQ(h.view.boxes.size(), 1u);
  EXPECT_EQ(h.view.progressLines()[1],
            "No update of the record was chosen for it.");
}

}  // namespace
}  // namespace gw::test
