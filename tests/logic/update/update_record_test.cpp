// What the program writes to the update record, and when: the captured
// identity before any flash step can reach the unit, then one entry per
// stage or failure; a record that can't be written stops nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/logic/unit/link_rig.h"
#include "unit/completion.h"
#include "update/program_flash.h"

namespace gw::test {
namespace {

using gw::core::CapturedUnit;
using gw::core::MsgAnswer;

const std::string kNote = "Update record not written: No space left on device";

struct CaptureCase {
  const char* name;
  std::string lockReply;
  std::string userIdnReply;
  CapturedUnit expected;
};

class FirstLinkRecord : public LinkTest,
                        public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(FirstLinkRecord, HoldsWhatTheReflashWillErase) {
  reply("CAL:LOCK?", GetParam().lockReply);
  reply("CAL:IDN?", GetParam().userIdnReply);
  click();
  ASSERT_EQ(h.record.captured.size(), 1u);
  EXPECT_EQ(h.record.captured[0], GetParam().expected);
  EXPECT_EQ(h.st.RecordId, "u1");
  // Value by value as the first link reads them; a lock that is set is on
  // record, and its clearing too, before the unit is told to clear it.
  const bool locked = GetParam().expected.lock == 1;
  EXPECT_EQ(h.record.log,
            locked ? (Lines{"began u1", "lock u1 1", "lock-change u1 cleared",
                            "user-identity u1", "mac u1 0A:1B:2C"})
                   : (Lines{"began u1", "user-identity u1", "lock u1 0",
                            "mac u1 0A:1B:2C"}));
}

INSTANTIATE_TEST_SUITE_P(
    Units, FirstLinkRecord,
    ::testing::Values(CaptureCase{"locked_with_user_identity",
                                  "1\n",
                                  "Rack \"A\"\\slot 3\n",
                                  {"192.168.0.254", kIdn, "1234567", "0A:1B:2C",
                                   "Rack \"A\"\\slot 3", 1}},
                      CaptureCase{"unlocked_without_user_identity",
                                  "0\n",
                                  "Manufacturer default\n",
                                  {"192.168.0.254", kIdn, "1234567", "0A:1B:2C",
                                   std::nullopt, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, NoRecordWhenProgrammingIsNotOffered) {
  reply("DIAG:IDN?",
        "Kelvra Electronics, 5246, 1234567,Rev 00.04 Ver 11.02.01\n");
  click();
  EXPECT_TRUE(h.record.log.empty());
  EXPECT_EQ(h.st.RecordId, "");
}

// Notes how many flash steps the library had been asked for at each write.
class OrderedRecord : public FakeRecord {
 public:
  explicit OrderedRecord(const FakeLibrary& lib) : lib_(lib) {}
  bool began(const std::string& address, const std::string& identity,
             const std::string& serial, std::string& id) override {
    flashCallsAt.push_back(lib_.callsOf("flash_file").size());
    return FakeRecord::began(address, identity, serial, id);
  }
  bool stage(const std::string& id, gw::core::UpdateStage s) override {
    flashCallsAt.push_back(lib_.callsOf("flash_file").size());
    return FakeRecord::stage(id, s);
  }
  std::vector<std::size_t> flashCallsAt;

 private:
  const FakeLibrary& lib_;
};

// The identity is on disk before the first flash step, and so is "flash
// started": a step may reach the unit before its answer comes back.
TEST(UpdateRecordOrder, IdentityAndFlashStartBeforeTheFirstStep) {
  FakeView view;
  FakeLibrary lib;
  FakeClock clock;
  OrderedRecord record(lib);
  gw::core::Program program{view, lib, clock, record};
  gw::shell::StartUp(program);
  lib.queryReplies["DIAG:IDN?"] = {0, kIdn + "\n"};
  lib.queryReplies["CAL:LOCK?"] = {0, "0\n"};
  lib.queryReplies["CAL:IDN?"] = {0, "Manufacturer default\n"};
  view.typeServerName("192.168.0.254");
  gw::unit::LinkClick(program);
  view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  gw::update::ProgramFlash(program);

  EXPECT_EQ(record.log, (Lines{"began u1", "user-identity u1", "lock u1 0",
                               "mac u1 0A:1B:2C", "stage u1 flash started",
                               "stage u1 programmed"}));
  EXPECT_EQ(record.flashCallsAt, (std::vector<std::size_t>{0, 0, 3}));
}

class RecordTrouble : public LinkTest {
 protected:
  RecordTrouble() { h.record.failing = true; }
};

TEST_F(RecordTrouble, IsSaidBelowTheFirstLinksReport) {
  click();
  const Lines lines = h.view.progressLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "Current firmware dated  100630 needs updating.");
  EXPECT_EQ(lines.back(), kNote);
  EXPECT_EQ(h.view.repaints(gw::core::Control::txtResults).back(),
            h.view.text(gw::core::Control::txtResults));
  EXPECT_TRUE(prgmFlash());
  EXPECT_FALSE(errorShown());
}

// The identity would live only in this program: the operator decides.
TEST_F(RecordTrouble, PrgmFlashAsksAndNoProgramsNothing) {
  click();
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  EXPECT_EQ(gw::update::ProgramFlash(h.program),
            gw::update::FlashOutcome::RecordDeclined);

  EXPECT_EQ(h.view.boxes.back().title, "Update record not written");
  EXPECT_THAT(h.view.boxes.back().prompt,
              ::testing::HasSubstr("(No space left on device)"));
  EXPECT_TRUE(h.lib.callsOf("flash_file").empty());
  EXPECT_EQ(h.st.UpdateState, 1);
  EXPECT_FALSE(h.st.FlashReached);
  EXPECT_EQ(h.view.progressLines().back(), kNote);
}

TEST_F(RecordTrouble, YesProgramsAndTheNoteIsSaidAgain) {
  click();
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::Yes, MsgAnswer::Yes};
  gw::update::ProgramFlash(h.program);

  EXPECT_EQ(h.lib.callsOf("flash_file").size(), 3u);
  EXPECT_EQ(h.st.UpdateState, 2);
  const Lines lines = h.view.progressLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "Changes saved");
  EXPECT_EQ(lines.back(), kNote);
  EXPECT_TRUE(h.record.log.empty());
}

TEST_F(RecordTrouble, TheRecordStartsAtPrgmFlashOnceItCanBeWritten) {
  click();
  h.record.failing = false;
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  gw::update::ProgramFlash(h.program);

  EXPECT_EQ(h.record.log, (Lines{"began u1", "lock u1 0", "user-identity u1",
                                 "mac u1 0A:1B:2C", "stage u1 flash started",
                                 "stage u1 programmed"}));
  EXPECT_EQ(h.record.captured.at(0).identity, kIdn);
  EXPECT_NE(h.view.progressLines().back(), kNote);
}

// A first step that the library refused on the PC reached nothing: the
// record takes its "flash started" back, and the unit has no interrupted
// update.
TEST_F(LinkTest, AStepRefusedOnThePcTakesTheFlashStartBack) {
  click();
  h.lib.script("flash_file", {-20, {}});
  h.view.answers = {MsgAnswer::Ok};
  EXPECT_EQ(gw::update::ProgramFlash(h.program),
            gw::update::FlashOutcome::NotSent);
  const Lines tail(h.record.log.end() - 3, h.record.log.end());
  EXPECT_EQ(tail, (Lines{"stage u1 flash started",
                         "failure u1 Boot Block Program Error-20 File missing "
                         "or not found",
                         "stage u1 nothing sent"}));
}

// A record that fails at "flash started" is as good as none: the operator
// decides, and No sends nothing to the unit.
TEST_F(LinkTest, AFlashStartThatCanNotBeRecordedAsks) {
  click();
  h.record.failFrom = h.record.writes + 1;
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  EXPECT_EQ(gw::update::ProgramFlash(h.program),
            gw::update::FlashOutcome::RecordDeclined);
  EXPECT_EQ(h.view.boxes.back().title, "Update record not written");
  EXPECT_EQ(h.view.boxes.back().buttons, gw::core::MsgButtons::YesNoDefaultNo);
  EXPECT_TRUE(h.lib.callsOf("flash_file").empty());
  EXPECT_FALSE(h.st.FlashReached);
}

TEST_F(LinkTest, FailuresOfTheLaterLinksAreRecordedAsTheOperatorSawThem) {
  click();
  h.view.answers = {MsgAnswer::Ok, MsgAnswer::No};
  gw::update::ProgramFlash(h.program);
  h.lib.script("commit_config", {107, {}});
  reply("DIAG:IDN?",
        "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver 10.08.25\n");
  relink();  // restores, then the save fails
  ASSERT_EQ(h.st.UpdateState, 2);
  click();  // restores and saves
  ASSERT_EQ(h.st.UpdateState, 3);
  h.lib.script("mac_address", {0, "00:00:00"});
  relink();  // the MAC address read back is wrong

  EXPECT_EQ(h.record.log,
            (Lines{"began u1", "user-identity u1", "lock u1 0",
                   "mac u1 0A:1B:2C", "stage u1 flash started",
                   "stage u1 programmed", "stage u1 identity restored",
                   "failure u1 Device failed to save changes, Error 107",
                   "stage u1 identity restored", "stage u1 saved",
                   "failure u1 MAC Address not correct"}));
}

}  // namespace
}  // namespace gw::test
