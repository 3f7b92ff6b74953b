/*
 * Checks what leaving the program does to the unit and its link, by the Exit button and by closing
 * the window. In update states 2 and 3 the operator is asked first, and No leaves everything as it
 * was. Leaving sets a cleared lock again when no flash step ran, then destroys the link if there
 * is one, then disconnects. The tests put the program into a state, leave, and compare the calls
 * that the fake library recorded.
 */
#include <gtest/gtest.h>

#include <functional>

#include "shell/shell.h"
#include "tests/unit/update/linked_unit.h"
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
  // Exit has to tell the view to quit. A close request is answered by its return value alone, so
  // the view must not be told again.
  bool callsQuit;
};

// The result of Exit is read from the Quitting flag, so that both ways can be run through the same
// signature.
const Way kExit{"exit",
                [](gw::core::Program& p) {
                  gw::shell::ExitClick(p);
                  return p.state.Quitting;
                },
                true};
const Way kClose{
    "close", [](gw::core::Program& p) { return gw::shell::CloseRequested(p); },
    false};

struct AskCase {
  Way way;
  int state;
};

class QuitInTheMiddleOfAnUpdate : public ::testing::TestWithParam<AskCase> {
 protected:
  void SetUp() override { linkedUnit(h, GetParam().state); }
  Harness h;
};

TEST_P(QuitInTheMiddleOfAnUpdate, NoKeepsEverything) {
  h.view.answers = {MsgAnswer::No};
  EXPECT_FALSE(GetParam().way.run(h.program));

  ASSERT_EQ(h.view.boxes.size(), 1u);
  EXPECT_EQ(h.view.boxes[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(h.view.boxes[0].title, "Update not complete");
  EXPECT_NE(h.view.boxes[0].prompt.find("identity has not been restored"),
            std::string::npos);
  // The record of calls is empty after linkedUnit, so anything in it would come from the attempt
  // to leave.
  EXPECT_TRUE(h.lib.calls.empty());
  EXPECT_FALSE(h.view.quitCalled);
  EXPECT_EQ(h.st.budlink, kLink);
  EXPECT_EQ(h.st.UpdateState, GetParam().state);
  // The identity has still to be written back to the unit, so refusing to quit must not lose it.
  EXPECT_EQ(h.st.SNstring, "1234567");
}

TEST_P(QuitInTheMiddleOfAnUpdate, YesEndsLinkAndConnection) {
  h.view.answers = {MsgAnswer::Yes};
  EXPECT_TRUE(GetParam().way.run(h.program));

  // The link goes before the connection that carries it.
  const std::vector<std::string> ops = {"destroy_link", "disconnectEth488"};
  EXPECT_EQ(h.lib.ops(), ops);
  EXPECT_EQ(h.lib.calls[0].link, kLink);
  EXPECT_EQ(h.st.budlink, 0);
  EXPECT_EQ(h.view.quitCalled, GetParam().way.callsQuit);
}

INSTANTIATE_TEST_SUITE_P(States, QuitInTheMiddleOfAnUpdate,
                         ::testing::Values(AskCase{kExit, 2}, AskCase{kExit, 3},
                                           AskCase{kClose, 2},
                                           AskCase{kClose, 3}),
                         [](const auto& info) {
                           return std::string(info.param.way.name) + "_state" +
                                  std::to_string(info.param.state);
                         });

struct LockCase {
  const char* name;
  int state;
  int lock;
  bool flashStarted;
  // Zero stands for no link.
  std::int32_t budlink;
  bool relocks;
  bool otherUnit = false;  // the link reaches another unit than the captured
};

class QuitRestoresTheLock
    : public ::testing::TestWithParam<std::tuple<Way, LockCase>> {};

// Builds the expected calls from the row. With a lock to set and a link they are device_write,
// destroy_link and disconnectEth488; without a link only the last remains.
TEST_P(QuitRestoresTheLock, OnlyWhenClearedAndNoFlashStepRan) {
  const auto& [way, c] = GetParam();
  Harness h;
  linkedUnit(h, c.state, true, c.lock);
  // These come after linkedUnit so that the row's values are the ones that stand.
  h.st.FlashStarted = c.flashStarted;
  h.st.budlink = c.budlink;
  h.st.OtherUnitLinked = c.otherUnit;

  EXPECT_TRUE(way.run(h.program));

  // States 0 and 1 are left without a question.
  EXPECT_TRUE(h.view.boxes.empty());
  std::vector<std::string> ops;
  if (c.relocks) ops.push_back("device_write");
  if (c.budlink != 0) ops.push_back("destroy_link");
  ops.push_back("disconnectEth488");
  EXPECT_EQ(h.lib.ops(), ops);
  if (c.relocks) {
    EXPECT_EQ(h.lib.writes(), std::vector<std::string>{"CAL:LOCK 1\n"});
    EXPECT_EQ(h.lib.calls[0].link, kLink);
  }
  EXPECT_EQ(h.view.quitCalled, way.callsQuit);
}

// Two ways and six cases give twelve tests. The first case is the only one that sets the lock, and
// the others each change one condition of it: the unit was never locked, a flash step ran, there
// is no link, the link reaches another unit, or the update is already verified.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuitRestoresTheLock,
    ::testing::Combine(
        ::testing::Values(kExit, kClose),
        ::testing::Values(
            LockCase{"cleared_on_first_link", 1, 1, false, kLink, true},
            LockCase{"unit_was_unlocked", 1, 0, false, kLink, false},
            LockCase{"flash_step_ran", 1, 1, true, kLink, false},
            LockCase{"no_link", 1, 1, false, 0, false},
            LockCase{"link_reaches_another_unit", 1, 1, false, kLink, false,
                     true},
            LockCase{"after_verified_update", 0, 1, false, kLink, false})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             std::get<1>(info.param).name;
    });

// Before the flash step this is the cleared_on_first_link case, which would write CAL:LOCK 1. The
// failed flash_file is what has to prevent it.
TEST(QuitAfterFlash, FailedFlashStepCountsAsRunSoTheLockIsNotSet) {
  Harness h;
  linkedUnit(h, 1, true, 1);
  h.lib.script("flash_file", {-1, std::nullopt});
  h.view.answers = {MsgAnswer::Ok};
  gw::update::ProgramFlash(h.program);
  // Drops the calls of ProgramFlash, so that the check below sees only what Exit wrote.
  h.lib.calls.clear();

  gw::shell::ExitClick(h.program);

  EXPECT_TRUE(h.lib.writes().empty());
  EXPECT_TRUE(h.view.quitCalled);
}

// Only one answer is supplied, and the number of calls is taken after Exit, so both a second
// question and a second disconnect would show.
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

// The connection is ended even if no link was ever made.
TEST(QuitAtStart, ExitRightAfterStartUpOnlyDisconnects) {
  Harness h;
  gw::shell::ExitClick(h.program);
  EXPECT_EQ(h.lib.ops(), std::vector<std::string>{"disconnectEth488"});
  EXPECT_TRUE(h.view.boxes.empty());
  EXPECT_TRUE(h.view.quitCalled);
}

}  // namespace
}  // namespace gw::test
