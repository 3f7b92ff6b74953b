// Between the flash and "verified", the captured identity goes only to the
// unit it came from: the unit that answers a later link is the captured
// one, an erased one the operator names, or another that gets nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

// One relink: who answers, and what the operator says if asked.
struct Relink {
  Unit unit;
  MsgAnswer answer = MsgAnswer::Yes;
};

struct WhoCase {
  const char* name;
  int state;  // 1: after a flash step reached the unit; 2; 3
  std::vector<Relink> relinks;
  LinkOutcome last;  // how the last relink ended
  bool writes;       // anything of the identity written to the unit
  int boxes;         // "Confirm the unit" boxes asked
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
    h.view.answers = {MsgAnswer::Yes};
    relink();
  }
  ASSERT_EQ(h.st.UpdateState, c.state);
  const std::size_t boxesBefore = h.view.boxes.size();
  const std::size_t recordBefore = h.record.log.size();
  h.lib.calls.clear();

  LinkOutcome last = LinkOutcome::NotLinked;
  for (const Relink& r : c.relinks) {
    unitIs(r.unit);
    h.view.answers = {r.answer};
    h.view.typeServerName("192.168.0.254");
    last = gw::unit::LinkClick(h.program);
    // Not every relink asks.
    h.view.answers.clear();
  }
  EXPECT_EQ(last, c.last);
  EXPECT_EQ(anythingWritten(), c.writes);
  int asked = 0;
  for (std::size_t i = boxesBefore; i < h.view.boxes.size(); ++i)
    if (h.view.boxes[i].title == "Confirm the unit") ++asked;
  EXPECT_EQ(asked, c.boxes);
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

INSTANTIATE_TEST_SUITE_P(
    Units, WhoAnswers,
    ::testing::Values(
        WhoCase{"partial_flash_captured",
                1,
                {{kCaptured}},
                LinkOutcome::FlashAgain,
                false,
                0,
                true,
                {}},
        WhoCase{"partial_flash_erased_yes",
                1,
                {{kErasedUnit, MsgAnswer::Yes}},
                LinkOutcome::FlashAgain,
                false,
                1,
                true,
                {}},
        WhoCase{"partial_flash_erased_no",
                1,
                {{kErasedUnit, MsgAnswer::No}},
                LinkOutcome::NotConfirmed,
                false,
                1,
                false,
                {}},
        WhoCase{"partial_flash_another",
                1,
                {{kOtherUnit}},
                LinkOutcome::OtherUnit,
                false,
                0,
                false,
                {}},
        WhoCase{"partial_flash_erased_then_another",
                1,
                {{kErasedUnit, MsgAnswer::Yes}, {kOtherUnit}},
                LinkOutcome::OtherUnit,
                false,
                1,
                false,
                {}},
        WhoCase{"programmed_captured",
                2,
                {{kCaptured}},
                LinkOutcome::Restored,
                true,
                0,
                false,
                {"stage u1 identity restored", "stage u1 saved"}},
        WhoCase{"programmed_erased_yes",
                2,
                {{kErasedUnit, MsgAnswer::Yes}},
                LinkOutcome::Restored,
                true,
                1,
                false,
                {"stage u1 identity restored", "stage u1 saved"}},
        WhoCase{"programmed_erased_no",
                2,
                {{kErasedUnit, MsgAnswer::No}},
                LinkOutcome::NotConfirmed,
                false,
                1,
                false,
                {}},
        WhoCase{"programmed_another",
                2,
                {{kOtherUnit}},
                LinkOutcome::OtherUnit,
                false,
                0,
                false,
                {}},
        WhoCase{"programmed_erased_no_then_another",
                2,
                {{kErasedUnit, MsgAnswer::No}, {kOtherUnit}},
                LinkOutcome::OtherUnit,
                false,
                1,
                false,
                {}},
        // The third link writes nothing: it reads, and a unit that is not
        // the restored one sends the update back to the restore.
        WhoCase{"restored_captured",
                3,
                {{kRestoredUnit}},
                LinkOutcome::Verified,
                false,
                0,
                false,
                {"stage u1 verified"}},
        WhoCase{"restored_erased",
                3,
                {{kErasedUnit}},
                LinkOutcome::NotVerified,
                false,
                0,
                false,
                {kNotCorrect}},
        WhoCase{"restored_another",
                3,
                {{kOtherUnit}},
                LinkOutcome::NotVerified,
                false,
                0,
                false,
                {kNotCorrect}},
        WhoCase{"restored_erased_then_another",
                3,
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

TEST_F(LinkTest, TheConfirmationNamesTheCapturedUnit) {
  reply("CAL:IDN?", "Bench 7\n");
  click();
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  gw::update::ProgramFlash(h.program);
  reply("DIAG:IDN?", kErased + "\n");
  h.lib.mac = "00:00:00";
  h.view.answers = {MsgAnswer::No};
  relink();
  const ShownBox& box = h.view.boxes.back();
  EXPECT_EQ(box.title, "Confirm the unit");
  EXPECT_EQ(box.buttons, gw::core::MsgButtons::YesNo);
  EXPECT_THAT(box.prompt, ::testing::HasSubstr("Serial number: 1234567"));
  EXPECT_THAT(box.prompt, ::testing::HasSubstr("MAC address: 0A:1B:2C"));
  EXPECT_THAT(box.prompt, ::testing::HasSubstr("User identity: Bench 7"));
  EXPECT_THAT(box.prompt, ::testing::HasSubstr("unit's label"));
  EXPECT_EQ(h.view.progressLines().back(),
            "Relink when the unit being updated is there.");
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
