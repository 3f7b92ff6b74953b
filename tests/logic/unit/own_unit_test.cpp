// Between the flash and "verified", the captured identity goes only to the
// unit it came from: the unit that answers a later link is the captured
// one, an erased one (named by the operator where the record knows another
// update it may be), or another that gets nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/buffer_text.h"
#include "tests/logic/unit/link_rig.h"
#include "update/program_flash.h"

namespace gw::test {
namespace {

using gw::core::MsgAnswer;
using gw::unit::LinkOutcome;

const std::string kErased =
    "Kelvra Electronics, 5246, 0000000,Rev 00.00 Ver 10.08.25";
const std::string kOther =
    "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver 10.06.30";
const std::string kRestoredIdn =
    "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver 10.08.25";

struct Unit {
  std::string identity;
  std::string mac;
};
const Unit kCaptured{kIdn, "0A:1B:2C"};
const Unit kErasedUnit{kErased, "00:00:00"};
const Unit kOtherUnit{kOther, "3C:4D:5E"};
const Unit kRestoredUnit{kRestoredIdn, "0A:1B:2C"};

// One relink: who answers, and what the operator picks if asked which
// unit an erased one is (0: this update, 1: the record's other one).
struct Relink {
  Unit unit;
  std::optional<std::optional<std::size_t>> pick = std::nullopt;
};

const std::optional<std::optional<std::size_t>> kPickThis =
    std::optional<std::size_t>(0);
const std::optional<std::optional<std::size_t>> kPickOther =
    std::optional<std::size_t>(1);
const std::optional<std::optional<std::size_t>> kPickNone =
    std::optional<std::size_t>();

// Another update that the record holds unfinished, of another unit.
gw::core::UnfinishedUpdate anotherRecorded() {
  gw::core::UnfinishedUpdate u;
  u.number = 7;
  u.id = "other-7";
  u.began = "2026-12-10T09:00:00+0100";
  u.unit.identity = kOther;
  u.unit.serial = "7654321";
  u.unit.mac = "3C:4D:5E";
  u.programmed = true;
  return u;
}

struct WhoCase {
  const char* name;
  int state;                // 1: after a flash step reached the unit; 2; 3
  bool recordKnowsAnother;  // the record holds another unit's update
  std::vector<Relink> relinks;
  LinkOutcome last;  // how the last relink ended
  bool writes;       // anything of the identity written to the unit
  int boxes;         // "Which unit is this?" boxes asked
  bool prgmFlash;    // Prgm Flash enabled afterwards (state 1)
  std::vector<std::string> recorded;  // record lines the relinks added
};

class WhoAnswers : public LinkTest,
                   public ::testing::WithParamInterface<WhoCase> {
 protected:
  WhoAnswers() {
    reply("CAL:LOCK?", "1\n");
    reply("CAL:IDN?", "Bench 7\n");
    // A unit takes the identity written to it.
    h.lib.onCall = [this](const Call& call) {
      if (call.op == "mac_address" && call.arg == 1)
        h.lib.mac = gw::core::TextBeforeNul(call.buffer);
      if (call.op == "device_write" && call.text == "DIAG:SN 1234567\n")
        reply("DIAG:IDN?", kRestoredIdn + "\n");
    };
  }
  void unitIs(const Unit& u) {
    reply("DIAG:IDN?", u.identity + "\n");
    h.lib.mac = u.mac;
  }
  // Writes to the unit that change what it holds.
  bool anythingWritten() const {
    for (const Call& call : h.lib.calls) {
      if (call.op == "mac_address" && call.arg == 1) return true;
      if (call.op == "commit_config") return true;
      if (call.op == "device_write" && call.text.rfind("DIAG:IDN?", 0) != 0)
        return true;
    }
    return false;
  }
};

TEST_P(WhoAnswers, TheIdentityGoesOnlyToItsUnit) {
  const WhoCase& c = GetParam();
  click();
  ASSERT_TRUE(prgmFlash());
  if (c.state == 1) {
    h.lib.script("flash_file", {0, {}});
    h.lib.script("flash_file", {105, {}});
  }
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  gw::update::ProgramFlash(h.program);
  ASSERT_TRUE(h.st.FlashReached);
  if (c.state == 3) {
    unitIs(kErasedUnit);
    relink();
  }
  ASSERT_EQ(h.st.UpdateState, c.state);
  if (c.recordKnowsAnother) h.record.held = {anotherRecorded()};
  const std::size_t recordBefore = h.record.log.size();
  h.lib.calls.clear();

  LinkOutcome last = LinkOutcome::NotLinked;
  for (const Relink& r : c.relinks) {
    unitIs(r.unit);
    h.view.picks.clear();
    if (r.pick) h.view.picks = {*r.pick};
    h.view.typeServerName("192.168.0.254");
    last = gw::unit::LinkClick(h.program);
    // Every scripted pick was asked for.
    EXPECT_TRUE(h.view.picks.empty());
  }
  EXPECT_EQ(last, c.last);
  EXPECT_EQ(anythingWritten(), c.writes);
  EXPECT_EQ(static_cast<int>(h.view.choices.size()), c.boxes);
  if (c.state == 1) {
    EXPECT_EQ(prgmFlash(), c.prgmFlash);
  }
  EXPECT_EQ(std::vector<std::string>(h.record.log.begin() + recordBefore,
                                     h.record.log.end()),
            c.recorded);
  // The captured identity is kept whatever answered.
  EXPECT_EQ(h.st.OldIDN, kIdn);
  EXPECT_EQ(h.st.macaddr, kMacBuffer);
}

const std::string kNotCorrect = "failure u1 IDN String not correct";

const std::vector<std::string> kRestored = {"stage u1 identity restored",
                                            "stage u1 saved"};

INSTANTIATE_TEST_SUITE_P(
    Units, WhoAnswers,
    ::testing::Values(
        WhoCase{"partial_flash_captured",
                1,
                false,
                {{kCaptured}},
                LinkOutcome::FlashAgain,
                false,
                0,
                true,
                {}},
        // An erased unit that no other known update may be is this one's:
        // no question.
        WhoCase{"partial_flash_erased_alone",
                1,
                false,
                {{kErasedUnit}},
                LinkOutcome::FlashAgain,
                false,
                0,
                true,
                {}},
        WhoCase{"partial_flash_erased_this_picked",
                1,
                true,
                {{kErasedUnit, kPickThis}},
                LinkOutcome::FlashAgain,
                false,
                1,
                true,
                {}},
        WhoCase{"partial_flash_erased_none_picked",
                1,
                true,
                {{kErasedUnit, kPickNone}},
                LinkOutcome::NotConfirmed,
                false,
                1,
                false,
                {}},
        WhoCase{"partial_flash_erased_the_other_picked",
                1,
                true,
                {{kErasedUnit, kPickOther}},
                LinkOutcome::NotConfirmed,
                false,
                1,
                false,
                {}},
        WhoCase{"partial_flash_another",
                1,
                false,
                {{kOtherUnit}},
                LinkOutcome::OtherUnit,
                false,
                0,
                false,
                {}},
        WhoCase{"partial_flash_erased_then_another",
                1,
                false,
                {{kErasedUnit}, {kOtherUnit}},
                LinkOutcome::OtherUnit,
                false,
                0,
                false,
                {}},
        WhoCase{"programmed_captured",
                2,
                false,
                {{kCaptured}},
                LinkOutcome::Restored,
                true,
                0,
                false,
                kRestored},
        WhoCase{"programmed_partly_restored",
                2,
                true,
                {{{kRestoredIdn, "00:00:00"}}},
                LinkOutcome::Restored,
                true,
                0,
                false,
                kRestored},
        WhoCase{"programmed_erased_alone",
                2,
                false,
                {{kErasedUnit}},
                LinkOutcome::Restored,
                true,
                0,
                false,
                kRestored},
        WhoCase{"programmed_erased_this_picked",
                2,
                true,
                {{kErasedUnit, kPickThis}},
                LinkOutcome::Restored,
                true,
                1,
                false,
                kRestored},
        WhoCase{"programmed_erased_none_picked",
                2,
                true,
                {{kErasedUnit, kPickNone}},
                LinkOutcome::NotConfirmed,
                false,
                1,
                false,
                {}},
        // The flash may have reached that other update's unit: it is
        // programmed again before this update's identity goes back.
        WhoCase{"programmed_erased_the_other_picked",
                2,
                true,
                {{kErasedUnit, kPickOther}},
                LinkOutcome::NotConfirmed,
                false,
                1,
                false,
                {"stage u1 flash again"}},
        // Picked once in a run, an erased unit is not asked about again.
        WhoCase{"partial_flash_erased_asked_once",
                1,
                true,
                {{kErasedUnit, kPickThis}, {kErasedUnit}},
                LinkOutcome::FlashAgain,
                false,
                1,
                true,
                {}},
        WhoCase{"programmed_another",
                2,
                true,
                {{kOtherUnit}},
                LinkOutcome::OtherUnit,
                false,
                0,
                false,
                {}},
        WhoCase{"programmed_erased_none_picked_then_another",
                2,
                true,
                {{kErasedUnit, kPickNone}, {kOtherUnit}},
                LinkOutcome::OtherUnit,
                false,
                1,
                false,
                {}},
        // The third link writes nothing: it reads, and a unit that is not
        // the restored one sends the update back to the restore.
        WhoCase{"restored_captured",
                3,
                false,
                {{kRestoredUnit}},
                LinkOutcome::Verified,
                false,
                0,
                false,
                {"stage u1 verified"}},
        WhoCase{"restored_erased",
                3,
                false,
                {{kErasedUnit}},
                LinkOutcome::NotVerified,
                false,
                0,
                false,
                {kNotCorrect}},
        WhoCase{"restored_another",
                3,
                false,
                {{kOtherUnit}},
                LinkOutcome::NotVerified,
                false,
                0,
                false,
                {kNotCorrect}},
        WhoCase{"restored_erased_then_another",
                3,
                false,
                {{kErasedUnit}, {kOtherUnit}},
                LinkOutcome::OtherUnit,
                false,
                0,
                false,
                {kNotCorrect}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, AnotherUnitIsToldWhatToDo) {
  click();
  h.lib.script("flash_file", {0, {}});
  h.lib.script("flash_file", {105, {}});
  h.view.answers = {MsgAnswer::Ok};
  gw::update::ProgramFlash(h.program);
  reply("DIAG:IDN?", kOther + "\n");
  h.lib.mac = "3C:4D:5E";
  click();
  EXPECT_EQ(h.view.progressLines(),
            (Lines{"Link created to inst0",
                   "A different unit answered than the one identified on the "
                   "first link.",
                   "Nothing was written to it.",
                   "Put the unit being updated back and relink."}));
}

TEST_F(LinkTest, TheChoiceNamesEveryCandidateAndTheLabel) {
  reply("CAL:IDN?", "Bench 7\n");
  click();
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  gw::update::ProgramFlash(h.program);
  h.record.held = {anotherRecorded()};
  reply("DIAG:IDN?", kErased + "\n");
  h.lib.mac = "00:00:00";
  h.view.picks = {std::nullopt};
  relink();
  ASSERT_EQ(h.view.choices.size(), 1u);
  std::vector<std::string> serials;
  for (const auto& item : h.view.choices[0]) serials.push_back(item.serial);
  EXPECT_EQ(serials, (std::vector<std::string>{"1234567", "7654321"}));
  const ShownBox& box = h.view.boxes.back();
  EXPECT_EQ(box.title, "Which unit is this?");
  EXPECT_THAT(box.prompt,
              ::testing::HasSubstr("serial 1234567, MAC 0A:1B:2C, user "
                                   "identity \"Bench 7\", calibration lock 0 "
                                   "(this update)"));
  EXPECT_THAT(box.prompt, ::testing::HasSubstr("(update other-7, begun "));
  EXPECT_THAT(box.prompt, ::testing::HasSubstr("unit's label"));
  EXPECT_EQ(h.view.progressLines().back(),
            "Relink when the unit being updated is there.");
}

// A pick holds until the unit is told to save and restart: the erased unit
// that answers after the reboot, or on the link made again when the save
// fails, may be another, so the writing link asks again, and nothing is
// written when the operator picks none.
class ToldToSaveAndRestart : public LinkTest,
                             public ::testing::WithParamInterface<int> {};

TEST_P(ToldToSaveAndRestart, AnErasedUnitIsAskedAboutAgain) {
  reply("CAL:IDN?", "Bench 7\n");
  click();
  h.lib.script("flash_file", {0, {}});
  h.lib.script("flash_file", {105, {}});
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  gw::update::ProgramFlash(h.program);
  h.record.held = {anotherRecorded()};
  reply("DIAG:IDN?", kErased + "\n");
  h.lib.mac = "00:00:00";
  h.view.picks = {std::optional<std::size_t>(0)};
  relink();
  ASSERT_TRUE(prgmFlash());
  h.lib.script("commit_config", {GetParam(), {}});
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  gw::update::ProgramFlash(h.program);
  h.lib.calls.clear();
  h.view.picks = {std::nullopt};
  relink();
  EXPECT_EQ(h.view.choices.size(), 2u);
  EXPECT_EQ(commands(), Lines{"DIAG:IDN?"});
  if (GetParam() != 0) return;
  // Named as the other update's unit, the unit that answers may be the one
  // that was programmed: the flash is programmed again once this update's
  // unit is named, before its identity goes back.
  h.view.picks = {std::optional<std::size_t>(1)};
  relink();
  EXPECT_THAT(h.record.log, ::testing::Contains(::testing::HasSubstr(
                                "stage " + h.st.RecordId + " flash again")));
  h.lib.calls.clear();
  h.view.picks = {std::optional<std::size_t>(0)};
  relink();
  EXPECT_EQ(commands(), Lines{"DIAG:IDN?"});
  EXPECT_TRUE(prgmFlash());
  EXPECT_EQ(h.view.progressLines().back(),
            "Programming not finished: press Prgm Flash again.");
}

INSTANTIATE_TEST_SUITE_P(Saves, ToldToSaveAndRestart, ::testing::Values(0, -3),
                         [](const auto& info) {
                           return std::string(info.param == 0
                                                  ? "AndRestarts"
                                                  : "ButTheSaveFails");
                         });

// Its serial number alone makes another unit: no MAC read decides for it.
TEST_F(LinkTest, AnotherSerialNumberIsAnotherUnitWhateverItsMacRead) {
  click();
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  gw::update::ProgramFlash(h.program);
  reply("DIAG:IDN?", kOther + "\n");
  h.lib.script("mac_address", {-3, {}});
  h.lib.calls.clear();
  relink();
  EXPECT_EQ(h.st.UpdateState, 2);
  EXPECT_THAT(h.view.progressLines(),
              ::testing::Contains("A different unit answered than the one "
                                  "identified on the first link."));
  EXPECT_EQ(commands(), Lines{"DIAG:IDN?"});
}

TEST_F(LinkTest, AMacThatCanNotBeReadWritesNothing) {
  click();
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  gw::update::ProgramFlash(h.program);
  h.lib.calls.clear();
  h.lib.script("mac_address", {-3, {}});
  relink();
  EXPECT_EQ(errorLine(), "Device MAC address read Error-3");
  EXPECT_EQ(h.st.UpdateState, 2);
  EXPECT_EQ(commands(), Lines{"DIAG:IDN?"});
}

}  // namespace
}  // namespace gw::test
