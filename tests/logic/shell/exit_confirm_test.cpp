#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "shell/shell.h"
#include "tests/logic/unit/link_rig.h"
#include "tests/logic/update/linked_unit.h"
#include "update/program_flash.h"

namespace gw::test {
namespace {

using gw::core::Control;
using gw::core::MsgAnswer;
using gw::core::MsgButtons;

// Exit and closing the window from its frame: each row runs one of them.
struct Way {
  const char* name;
  std::function<bool(gw::core::Program&)> run;  // true: the program ends
  bool callsQuit;
};

const Way kExit{"exit",
                [](gw::core::Program& p) {
                  gw::shell::ExitClick(p);
                  return p.state.Quitting;
                },
                true};
const Way kClose{
    "close", [](gw::core::Program& p) { return gw::shell::CloseRequested(p); },
    false};

// Where the update stands when the operator quits: a flash step has
// reached the unit in each.
struct AskCase {
  Way way;
  int state;
};

class QuitInTheMiddleOfAnUpdate : public ::testing::TestWithParam<AskCase> {
 protected:
  void SetUp() override {
    linkedUnit(h, GetParam().state);
    h.st.FlashReached = true;
  }
  Harness h;
};

TEST_P(QuitInTheMiddleOfAnUpdate, NoKeepsEverything) {
  h.view.answers = {MsgAnswer::No};
  EXPECT_FALSE(GetParam().way.run(h.program));

  ASSERT_EQ(h.view.boxes.size(), 1u);
  // Enter does not quit.
  EXPECT_EQ(h.view.boxes[0].buttons, MsgButtons::YesNoDefaultNo);
  EXPECT_EQ(h.view.boxes[0].title, "Update not complete");
  EXPECT_NE(h.view.boxes[0].prompt.find("identity has not been restored"),
            std::string::npos);
  EXPECT_TRUE(h.lib.calls.empty());
  EXPECT_FALSE(h.view.quitCalled);
  EXPECT_EQ(h.st.budlink, kLink);
  EXPECT_EQ(h.st.UpdateState, GetParam().state);
  EXPECT_EQ(h.st.SNstring, "1234567");
  EXPECT_TRUE(h.st.FlashReached);
}

TEST_P(QuitInTheMiddleOfAnUpdate, YesEndsLinkAndConnection) {
  h.view.answers = {MsgAnswer::Yes};
  EXPECT_TRUE(GetParam().way.run(h.program));

  const std::vector<std::string> ops = {"destroy_link", "disconnectEth488"};
  EXPECT_EQ(h.lib.ops(), ops);
  EXPECT_EQ(h.lib.calls[0].link, kLink);
  EXPECT_EQ(h.st.budlink, 0);
  EXPECT_EQ(h.view.quitCalled, GetParam().way.callsQuit);
}

INSTANTIATE_TEST_SUITE_P(States, QuitInTheMiddleOfAnUpdate,
                         ::testing::Values(AskCase{kExit, 1}, AskCase{kExit, 2},
                                           AskCase{kExit, 3},
                                           AskCase{kClose, 1},
                                           AskCase{kClose, 2},
                                           AskCase{kClose, 3}),
                         [](const auto& info) {
                           return std::string(info.param.way.name) + "_state" +
                                  std::to_string(info.param.state);
                         });

// Whether a flash step that failed counts as having reached the unit:
// only the library's own refusals on the PC (a file missing or wrong, an
// argument it would not send) leave the unit as it was.
struct FlashStatusCase {
  const char* name;
  std::vector<int> statuses;  // of the flash steps, in order
  bool reached;
};

class FlashStepThatFails
    : public ::testing::TestWithParam<std::tuple<Way, FlashStatusCase>> {};

TEST_P(FlashStepThatFails, MakesQuittingAskOnlyWhenItMayHaveReachedTheUnit) {
  const auto& [way, c] = GetParam();
  Harness h;
  linkedUnit(h, 1, true, 1);
  h.st.LockCleared = true;  // as the first link left the locked unit
  h.lib.queryReplies["DIAG:IDN?"] = {0, std::string(kOldIdn) + "\n"};
  for (int status : c.statuses) h.lib.script("flash_file", {status, {}});
  h.view.answers = {MsgAnswer::Ok};
  gw::update::ProgramFlash(h.program);
  ASSERT_EQ(h.st.UpdateState, 1);
  EXPECT_EQ(h.st.FlashReached, c.reached);
  h.lib.calls.clear();

  h.view.answers = {MsgAnswer::No};
  const bool ended = way.run(h.program);

  if (c.reached) {
    // Asked, and No keeps the program and the unit as they are.
    EXPECT_FALSE(ended);
    EXPECT_EQ(h.view.boxes.back().title, "Update not complete");
    EXPECT_TRUE(h.lib.calls.empty());
  } else {
    // Nothing reached the unit: it is left locked as it was found, once
    // it answers as that unit.
    EXPECT_TRUE(ended);
    EXPECT_EQ(h.view.boxes.back().title, "WARNING!");
    EXPECT_EQ(h.lib.writes(),
              (std::vector<std::string>{"DIAG:IDN?\n", "CAL:LOCK 1\n"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, FlashStepThatFails,
    ::testing::Combine(
        ::testing::Values(kExit, kClose),
        ::testing::Values(
            FlashStatusCase{"unit_refuses", {105}, true},
            FlashStatusCase{"unit_refuses_user_program", {0, 0, 105}, true},
            FlashStatusCase{"time_out", {-3}, true},
            FlashStatusCase{"connection_dropped", {-9}, true},
            FlashStatusCase{"generic_failure", {-1}, true},
            FlashStatusCase{"file_missing_after_a_step_ran", {0, -20}, true},
            FlashStatusCase{"file_missing", {-20}, false},
            FlashStatusCase{"file_unreadable", {-21}, false},
            FlashStatusCase{"image_header", {-22}, false},
            FlashStatusCase{"image_area", {-23}, false},
            FlashStatusCase{"image_model", {-24}, false},
            FlashStatusCase{"image_crc", {-25}, false},
            FlashStatusCase{"file_name", {-26}, false},
            FlashStatusCase{"file_too_large", {-27}, false},
            FlashStatusCase{"file_type", {-28}, false},
            FlashStatusCase{"image_length", {-29}, false},
            FlashStatusCase{"page_repeated", {-30}, false},
            FlashStatusCase{"below_the_local_range", {-31}, true},
            FlashStatusCase{"bad_argument", {-8}, false})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             std::get<1>(info.param).name;
    });

// What happened after the first link of a locked unit, before the
// operator quits.
enum class Then {
  Nothing,
  FirstLinkSetItAgain,  // the firmware needs no update
  FlashStepReachedUnit,
  FlashStepRefusedOnPc,
  AnotherUnitAnswers,
  // A relink to another unit whose identity query failed: the link held
  // leads to a unit nobody has identified.
  AnotherUnitUnheard,
  RelinkFails,
  // The unit dropped the connection (a keep-alive met it): the lock goes
  // over a new link to the same unit.
  ConnectionLost
};

struct LockCase {
  const char* name;
  std::string lockReply;
  Then then;
  int lockSets;  // "CAL:LOCK 1" written in the whole run
  // Exit says that the lock it cleared could not be set again.
  bool toldUnlocked = false;
};

class QuitSetsTheLockAgain
    : public LinkTest,
      public ::testing::WithParamInterface<std::tuple<Way, LockCase>> {
 protected:
  void programFailingWith(int status) {
    h.lib.script("flash_file", {status, {}});
    h.view.answers = {MsgAnswer::Ok};
    gw::update::ProgramFlash(h.program);
  }
};

TEST_P(QuitSetsTheLockAgain, OnceAndOnlyWhileTheFirstLinksClearingStands) {
  const auto& [way, c] = GetParam();
  reply("CAL:LOCK?", c.lockReply);
  if (c.then == Then::FirstLinkSetItAgain)
    reply("DIAG:IDN?",
          "Kelvra Electronics, 5246, 1234567,Rev 00.04 Ver 11.02.01\n");
  click();
  ASSERT_EQ(h.st.UpdateState, 1);
  switch (c.then) {
    case Then::Nothing:
    case Then::FirstLinkSetItAgain:
      break;
    case Then::FlashStepReachedUnit:
      programFailingWith(105);
      break;
    case Then::FlashStepRefusedOnPc:
      programFailingWith(-20);
      break;
    case Then::AnotherUnitAnswers:
      reply("DIAG:IDN?",
            "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver 10.06.30\n");
      click();
      break;
    case Then::AnotherUnitUnheard:
      reply("DIAG:IDN?",
            "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver 10.06.30\n");
      h.lib.script("device_write", {-9, {}});
      click();
      break;
    case Then::RelinkFails:
      h.lib.script("create_link", {5, {}});
      click();
      break;
    case Then::ConnectionLost:
      h.lib.script("device_write", {-9, {}});
      break;
  }
  h.view.answers = {c.toldUnlocked ? MsgAnswer::Ok : MsgAnswer::Yes};
  const std::int32_t linkBefore = h.st.budlink;
  const std::int32_t nextLinkBefore = h.lib.nextLinkId;
  const std::size_t endedBefore = h.lib.callsOf("destroy_link").size();

  EXPECT_TRUE(way.run(h.program));

  const Lines sent = commands();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "CAL:LOCK 1"), c.lockSets);
  EXPECT_EQ(!h.view.boxes.empty() &&
                h.view.boxes.back().title == "Calibration lock not set",
            c.toldUnlocked);
  EXPECT_EQ(h.view.quitCalled, way.callsQuit);
  EXPECT_EQ(h.st.budlink, 0);
  // The link ended is the one held, or the one made anew for the lock.
  const auto ended = h.lib.callsOf("destroy_link");
  if (ended.size() > endedBefore) {
    EXPECT_EQ(ended.back().link, h.lib.nextLinkId != nextLinkBefore
                                     ? h.lib.nextLinkId - 1
                                     : linkBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuitSetsTheLockAgain,
    ::testing::Combine(
        ::testing::Values(kExit, kClose),
        ::testing::Values(
            LockCase{"cleared_on_first_link", "1\n", Then::Nothing, 1},
            LockCase{"unit_was_unlocked", "0\n", Then::Nothing, 0},
            // No programming offered: the first link left the lock alone.
            LockCase{"left_alone_by_the_first_link", "1\n",
                     Then::FirstLinkSetItAgain, 0},
            LockCase{"flash_step_reached_the_unit", "1\n",
                     Then::FlashStepReachedUnit, 0},
            LockCase{"flash_step_refused_on_the_pc", "1\n",
                     Then::FlashStepRefusedOnPc, 1},
            // The lock is not set on another unit, and Exit says so.
            LockCase{"link_reaches_another_unit", "1\n",
                     Then::AnotherUnitAnswers, 0, true},
            LockCase{"link_to_an_unheard_unit", "1\n", Then::AnotherUnitUnheard,
                     0, true},
            // Exit links to the unit again to set it.
            LockCase{"relink_failed", "1\n", Then::RelinkFails, 1},
            LockCase{"connection_lost", "1\n", Then::ConnectionLost, 1})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             std::get<1>(info.param).name;
    });

TEST(QuitAfterExit, WindowCloseThatFollowsExitDoesNotAskAgain) {
  Harness h;
  linkedUnit(h, 2);
  h.view.answers = {MsgAnswer::Yes};
  gw::shell::ExitClick(h.program);
  const auto calls = h.lib.calls.size();

  EXPECT_TRUE(gw::shell::CloseRequested(h.program));

  EXPECT_EQ(h.view.boxes.size(), 1u);
  EXPECT_EQ(h.lib.calls.size(), calls);
}

TEST(QuitAtStart, ExitRightAfterStartUpOnlyDisconnects) {
  Harness h;
  gw::shell::ExitClick(h.program);
  EXPECT_EQ(h.lib.ops(), std::vector<std::string>{"disconnectEth488"});
  EXPECT_TRUE(h.view.boxes.empty());
  EXPECT_TRUE(h.view.quitCalled);
}

}  // namespace
}  // namespace gw::test
