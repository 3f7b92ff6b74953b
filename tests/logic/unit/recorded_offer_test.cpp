// A first link to a unit the record may know: the unit of an unfinished
// update is offered that update (never captured over), an erased unit is
// named by the operator from its label, and an erased unit nobody recorded
// can be programmed with no identity written.
#include "unit/recorded_offer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/buffer_text.h"
#include "tests/logic/unit/link_rig.h"

namespace gw::test {
namespace {

using gw::core::MsgAnswer;
using gw::core::UnfinishedUpdate;
using gw::unit::LinkOutcome;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kErased =
    "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver 10.08.25";

UnfinishedUpdate held(int number, const std::string& serial,
                      const std::string& mac, bool programmed) {
  UnfinishedUpdate u;
  u.number = number;
  u.id = "held-" + std::to_string(number);
  u.began = "2026-12-1" + std::to_string(number) + "T10:00:00+0100";
  u.unit.address = "192.168.0.254";
  u.unit.identity =
      "Kelvra Electronics, 5246, " + serial + ",Rev 00.02 Ver 10.06.30";
  u.unit.serial = serial;
  u.unit.mac = mac;
  u.unit.userIdentity = "Bench " + serial;
  u.unit.lock = 1;
  u.programmed = programmed;
  return u;
}

const UnfinishedUpdate kA = held(1, "7654321", "3C:4D:5E", true);
const UnfinishedUpdate kB = held(2, "1111111", "11:22:33", true);
const UnfinishedUpdate kUnprogrammed = held(3, "2222222", "22:33:44", false);
// A's unit after a restore that was cut once its serial number and MAC
// were back: unlocked, no user identity, the release's firmware.
const std::string kHalfRestored =
    "Kelvra Electronics, 5246, 7654321,Rev 00.03 Ver 10.08.25";

const std::string kRelinkToVerify =
    "DO NOT EXIT THIS PROGRAM UNTIL TOLD TO DO SO";

struct OfferCase {
  const char* name;
  std::vector<UnfinishedUpdate> record;
  std::string unitIdn;  // what the unit answers
  std::string unitMac;
  std::vector<MsgAnswer> answers;  // to "Finish an interrupted update"
  std::optional<std::optional<std::size_t>> pick;  // "Which unit is this?"
  std::vector<std::string> choices;                // serial numbers it offered
  LinkOutcome outcome;
  std::string serialWritten;  // "DIAG:SN ..." sent, empty: nothing written
  std::string lastLine;       // of the progress window
};

class RecordedFirstLink : public LinkTest,
                          public ::testing::WithParamInterface<OfferCase> {};

TEST_P(RecordedFirstLink, FinishesTheRecordsUpdateAndWritesOnlyWhatIsChosen) {
  const OfferCase& c = GetParam();
  h.record.held = c.record;
  reply("DIAG:IDN?", c.unitIdn + "\n");
  h.lib.mac = c.unitMac;
  h.view.answers = {c.answers.begin(), c.answers.end()};
  if (c.pick) h.view.picks = {*c.pick};

  EXPECT_EQ(gw::unit::LinkClick(h.program), c.outcome);

  std::vector<std::string> offered;
  for (const auto& items : h.view.choices)
    for (const auto& item : items) offered.push_back(item.serial);
  EXPECT_EQ(offered, c.choices);
  bool wroteSerial = false;
  for (const std::string& cmd : commands()) {
    if (cmd.rfind("DIAG:SN ", 0) == 0) {
      EXPECT_EQ(cmd, "DIAG:SN " + c.serialWritten);
      wroteSerial = true;
    }
    // Nothing is captured over the unit of an update.
    EXPECT_NE(cmd, "CAL:LOCK?") << "captured again";
  }
  EXPECT_EQ(wroteSerial, !c.serialWritten.empty());
  // No new update begins for a unit the record knows.
  EXPECT_THAT(h.record.log, Not(Contains(HasSubstr("began"))));
  EXPECT_EQ(h.view.progressLines().back(), c.lastLine);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, RecordedFirstLink,
    ::testing::Values(
        // The unit shows the update's serial number and MAC: no choice of
        // unit, one question whether to finish it, No its default.
        OfferCase{"shows_its_update_taken",
                  {kB, kA},
                  kHalfRestored,
                  "3C:4D:5E",
                  {MsgAnswer::Yes},
                  std::nullopt,
                  {},
                  LinkOutcome::Restored,
                  "7654321",
                  kRelinkToVerify},
        OfferCase{"shows_its_update_declined",
                  {kA},
                  kHalfRestored,
                  "3C:4D:5E",
                  {MsgAnswer::No},
                  std::nullopt,
                  {},
                  LinkOutcome::FinishDeclined,
                  "",
                  "Nothing was written to the unit."},
        OfferCase{"serial_restored_mac_erased",
                  {kA, kB},
                  kHalfRestored,
                  "00:00:00",
                  {MsgAnswer::Yes},
                  std::nullopt,
                  {},
                  LinkOutcome::Restored,
                  "7654321",
                  kRelinkToVerify},
        // An erased unit may be the record's unit or another erased one:
        // only its label tells, even with one candidate.
        OfferCase{"erased_one_candidate_picked",
                  {kA},
                  kErased,
                  "00:00:00",
                  {},
                  std::optional<std::size_t>(0),
                  {"7654321"},
                  LinkOutcome::Restored,
                  "7654321",
                  kRelinkToVerify},
        OfferCase{"erased_one_candidate_none_picked",
                  {kA},
                  kErased,
                  "00:00:00",
                  {},
                  std::optional<std::size_t>(),
                  {"7654321"},
                  LinkOutcome::ErasedUnknown,
                  "",
                  "Nothing was written to the unit."},
        OfferCase{"erased_newest_first_the_older_picked",
                  {kA, kB},
                  kErased,
                  "00:00:00",
                  {},
                  std::optional<std::size_t>(1),
                  {"1111111", "7654321"},
                  LinkOutcome::Restored,
                  "7654321",
                  kRelinkToVerify},
        OfferCase{"programming_not_finished",
                  {kUnprogrammed},
                  kErased,
                  "00:00:00",
                  {},
                  std::optional<std::size_t>(0),
                  {"2222222"},
                  LinkOutcome::FlashAgain,
                  "",
                  "Press Prgm Flash to program the unit again."}),
    [](const auto& info) { return std::string(info.param.name); });

// The restore of a taken-on update writes what the record holds, the user
// identity and lock that the cut restore had not written back included.
TEST_F(LinkTest, AHalfRestoredUnitGetsItsUserIdentityAndLockBack) {
  h.record.held = {kA};
  reply("DIAG:IDN?", kHalfRestored + "\n");
  h.lib.mac = "3C:4D:5E";
  h.view.answers = {MsgAnswer::Yes};
  EXPECT_EQ(gw::unit::LinkClick(h.program), LinkOutcome::Restored);
  EXPECT_THAT(commands(), Contains("CAL:IDN Bench 7654321"));
  EXPECT_THAT(commands(), Contains("CAL:LOCK 1"));
  EXPECT_EQ(h.st.RecordId, "held-1");
  EXPECT_THAT(h.record.log, Contains("stage held-1 identity restored"));
  EXPECT_EQ(h.view.boxes.front().buttons, gw::core::MsgButtons::YesNoDefaultNo);
  EXPECT_THAT(h.view.boxes.front().prompt,
              HasSubstr("user identity \"Bench 7654321\", calibration lock 1"));
}

TEST_F(LinkTest, AnUpdateTakenOnGoesOnUnderItsOwnRecord) {
  h.record.held = {kUnprogrammed};
  reply("DIAG:IDN?", kErased + "\n");
  h.lib.mac = "00:00:00";
  h.view.picks = {0};
  click();
  const auto& s = h.st;
  EXPECT_EQ(s.UpdateState, gw::core::stage::kIdentified);
  EXPECT_EQ(s.OldIDN, kUnprogrammed.unit.identity);
  EXPECT_EQ(s.SNstring, "2222222");
  EXPECT_EQ(s.macaddr, std::string("22:33:44\0  ", 11));
  EXPECT_EQ(s.userIDN, "Bench 2222222");
  EXPECT_EQ(s.Lockstate, 1);
  EXPECT_EQ(s.RecordId, "held-3");
  EXPECT_TRUE(s.FlashReached);
  EXPECT_TRUE(prgmFlash());
  EXPECT_TRUE(h.record.log.empty());
}

// A unit that shows an unfinished update's serial number with another MAC
// is not that update's unit: it is captured as any unit is.
TEST_F(LinkTest, TheSameSerialWithAnotherMacIsAnOrdinaryUnit) {
  h.record.held = {kA};
  reply("DIAG:IDN?", kHalfRestored + "\n");
  h.lib.mac = "99:99:99";
  click();
  EXPECT_TRUE(h.view.boxes.empty());
  EXPECT_THAT(h.record.log, Contains("began u1"));
}

// Nobody recorded this erased unit: it can be programmed, and nothing of
// anyone's identity is written back to it.
TEST_F(LinkTest, AnErasedUnitNobodyRecordedIsProgrammedWithNoIdentity) {
  reply("DIAG:IDN?", kErased + "\n");
  h.lib.mac = "00:00:00";
  EXPECT_EQ(gw::unit::LinkClick(h.program), LinkOutcome::OfferedErased);
  EXPECT_TRUE(prgmFlash());
  EXPECT_EQ(h.view.progressLines(),
            (Lines{"This unit's identity was erased (serial 0000000).",
                   "The update record holds no unfinished update of it.",
                   "Prgm Flash programs it, writing no identity back."}));
  ASSERT_EQ(h.record.captured.size(), 1u);
  EXPECT_EQ(h.record.captured[0].serial, "0000000");
}

// A record that could not be read in full may hold this unit: the first
// link never says it holds nothing, and offers nothing until it is read.
TEST_F(LinkTest, ARecordThatCanNotBeReadIsNeverSaidToHoldNothing) {
  h.record.trouble =
      "The record file /s/update-record.txt is damaged at line 9";
  reply("DIAG:IDN?", kErased + "\n");
  h.lib.mac = "00:00:00";
  EXPECT_EQ(gw::unit::LinkClick(h.program), LinkOutcome::ErasedUnknown);
  EXPECT_FALSE(prgmFlash());
  for (const auto& line : h.view.progressLines())
    EXPECT_THAT(line, Not(HasSubstr("holds no")));
  EXPECT_THAT(h.view.progressLines()[0], HasSubstr("damaged at line 9"));
  EXPECT_TRUE(h.record.log.empty());
}

TEST_F(LinkTest, AnErasedUnitNotPickedIsOfferedAgainOnARelink) {
  h.record.held = {kA};
  reply("DIAG:IDN?", kErased + "\n");
  h.lib.mac = "00:00:00";
  h.view.picks = {std::nullopt, std::nullopt};
  click();
  EXPECT_FALSE(prgmFlash());
  EXPECT_EQ(h.st.UpdateState, 0);
  click();
  EXPECT_EQ(h.view.choices.size(), 2u);
  EXPECT_EQ(h.view.progressLines()[0],
            "No update of the record was chosen for this unit.");
}

}  // namespace
}  // namespace gw::test
