#include "link/upkeep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include "link/send_command.h"
#include "shell/shell.h"
#include "tests/logic/update/linked_unit.h"
#include "update/program_flash.h"

namespace gw::test {
namespace {

using gw::link::Pause;
using gw::link::TimerTick;

TEST(TimerTick, WithoutALinkOnlyClearsTheFlag) {
  Harness h;
  TimerTick(h.program);  // right after start-up, the flag never set
  EXPECT_EQ(h.st.MsgSentFlg, 0);
  h.st.MsgSentFlg = 1;
  TimerTick(h.program);
  EXPECT_EQ(h.st.MsgSentFlg, 0);
  EXPECT_TRUE(h.lib.calls.empty());
}

TEST(TimerTick, IdleLinkGetsOneKeepAlivePerTickAfterTheFirst) {
  Harness h;
  h.st.budlink = 9;
  h.st.MsgSentFlg = 1;  // as a link creation leaves it

  TimerTick(h.program);
  EXPECT_TRUE(h.lib.calls.empty());
  EXPECT_EQ(h.st.MsgSentFlg, 0);

  TimerTick(h.program);
  TimerTick(h.program);
  const auto polls = h.lib.callsOf("queryBusStatus");
  ASSERT_EQ(polls.size(), 2u);
  EXPECT_EQ(polls[0].link, 9);
  EXPECT_EQ(polls[0].arg, 1);
}

TEST(TimerTick, TrafficBetweenTicksSkipsTheKeepAlive) {
  Harness h;
  h.st.budlink = 9;
  TimerTick(h.program);  // idle: keep-alive
  h.st.CmdText = "*SAV 0";
  gw::link::SendCommand(h.program, h.st.budlink, h.st.CmdText);
  TimerTick(h.program);  // traffic since the last tick: none
  TimerTick(h.program);  // idle again: keep-alive
  EXPECT_EQ(h.lib.ops(),
            (std::vector<std::string>{"queryBusStatus", "device_write",
                                      "queryBusStatus"}));
}

TEST(TimerTick, FailedWriteDoesNotCountAsTraffic) {
  Harness h;
  h.st.budlink = 9;
  h.lib.script("device_write", {5, {}});
  h.st.CmdText = "*SAV 0";
  gw::link::SendCommand(h.program, h.st.budlink, h.st.CmdText);
  TimerTick(h.program);
  EXPECT_EQ(h.lib.callsOf("queryBusStatus").size(), 1u);
}

TEST(TimerTick, FailedKeepAliveIsSilent) {
  Harness h;
  h.st.budlink = 9;
  h.lib.setDefault("queryBusStatus", {-4, {}});
  TimerTick(h.program);
  EXPECT_EQ(h.st.Er, -4);
  EXPECT_EQ(h.st.budlink, 9);
  EXPECT_TRUE(h.view.log.empty());  // no text, no beep, no control touched
}

// A clock that gives the readings of a list, then stays at the last.
class ListClock : public gw::core::Clock {
 public:
  explicit ListClock(std::vector<double> r) : readings_(std::move(r)) {}
  double monotonicSeconds() override {
    const double t = readings_[next_ < readings_.size() ? next_ : 0];
    if (next_ < readings_.size()) ++next_;
    ++count;
    return t;
  }
  gw::core::Date today() override { return {}; }
  int count = 0;

 private:
  std::vector<double> readings_;
  std::size_t next_ = 0;
};

struct PauseCase {
  const char* name;
  double seconds;
  std::vector<double> readings;
  int readingsTaken;  // the start reading included
};

class PauseTest : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseTest, EndsAtTheFirstReadingAtLeastStartPlusSeconds) {
  FakeView view;
  FakeLibrary lib;
  ListClock clock(GetParam().readings);
  FakeRecord record;
  gw::core::Program program{view, lib, clock, record};
  Pause(program, GetParam().seconds);
  EXPECT_EQ(clock.count, GetParam().readingsTaken);
  EXPECT_TRUE(lib.calls.empty());
  EXPECT_TRUE(view.log.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Readings, PauseTest,
    ::testing::Values(
        PauseCase{"zero_takes_one_more_reading", 0, {50, 50, 50}, 2},
        PauseCase{"equal_reading_ends", 0.25, {50, 50.125, 50.25, 60}, 3},
        PauseCase{"point_three", 0.3, {50, 50.125, 50.25, 50.5, 60}, 4},
        PauseCase{"one_second", 1, {50, 50.5, 50.875, 51, 52}, 4},
        PauseCase{"big_jump", 1, {50, 4000}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pause, OnTheSteppingClockLastsItsTime) {
  Harness h;
  h.clock.step = 0.25;
  const double start = h.clock.now;
  Pause(h.program, 1);
  // Readings at +0, +0.25, +0.5, +0.75, +1: the fifth ends it.
  EXPECT_EQ(h.clock.readings, 5);
  EXPECT_DOUBLE_EQ(h.clock.now - start, 1.25);
}

// A clock that can rest: the pause waits there for what is left instead
// of reading the clock over and over.
TEST(Pause, RestsForTheTimeLeftBetweenReadings) {
  struct RestingClock : FakeClock {
    void rest(double seconds) override {
      rests.push_back(seconds);
      now += seconds;
    }
    std::vector<double> rests;
  };
  FakeView view;
  FakeLibrary lib;
  RestingClock clock;
  clock.step = 0;
  FakeRecord record;
  gw::core::Program program{view, lib, clock, record};
  Pause(program, 0.25);
  EXPECT_EQ(clock.rests, std::vector<double>{0.25});
  EXPECT_EQ(clock.readings, 3) << "the start, one before the rest, one after";
}

// --- the tick and the handlers -------------------------------------------

using gw::core::MsgAnswer;
using gw::link::TickHold;

class TickHoldTest : public ::testing::Test {
 protected:
  TickHoldTest() {
    h.st.budlink = 9;
    h.st.MsgSentFlg = 0;  // idle: a tick sends its keep-alive
  }
  std::size_t keepAlives() const {
    return h.lib.callsOf("queryBusStatus").size();
  }
  Harness h;
  TickHold hold{h.program};
};

TEST_F(TickHoldTest, TickOutsideAHandlerRunsAtOnce) {
  hold.timerFired();
  EXPECT_EQ(keepAlives(), 1u);
}

struct HeldCase {
  const char* name;
  int ticksDuringHandler;
  bool nested;    // the tick falls due inside a handler that a handler ran
  bool quitting;  // the handler agreed to end the program
  std::size_t keepAlivesAfter;
};

class TickDuringAHandler : public TickHoldTest,
                           public ::testing::WithParamInterface<HeldCase> {};

TEST_P(TickDuringAHandler, WaitsForTheHandlerAndThenRunsOnce) {
  const HeldCase& c = GetParam();
  auto ticks = [&] {
    for (int i = 0; i < c.ticksDuringHandler; ++i) hold.timerFired();
    if (c.quitting) h.st.Quitting = true;
  };
  hold.run([&] {
    if (c.nested)
      hold.run(ticks);
    else
      ticks();
    EXPECT_EQ(keepAlives(), 0u) << "a tick ran inside the handler";
  });
  EXPECT_EQ(keepAlives(), c.keepAlivesAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TickDuringAHandler,
    ::testing::Values(HeldCase{"none", 0, false, false, 0},
                      HeldCase{"one", 1, false, false, 1},
                      HeldCase{"three_run_once", 3, false, false, 1},
                      HeldCase{"inside_a_nested_handler", 1, true, false, 1},
                      HeldCase{"program_ending", 1, false, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A message box runs the window's events while it is open: a tick that
// fires then must not send its keep-alive or touch Er and MsgSentFlg in the
// middle of the handler's sequence.
struct BoxCase {
  const char* name;
  int state;
  std::function<void(gw::core::Program&)> handler;
  std::deque<MsgAnswer> answers;
  // The handler talks to the unit after its box: the tick that falls due
  // then has no keep-alive to send.
  bool trafficAfterTheBox = false;
};

class TickWhileABoxIsOpen : public ::testing::TestWithParam<BoxCase> {};

TEST_P(TickWhileABoxIsOpen, WaitsForTheHandlerToEnd) {
  const BoxCase& c = GetParam();
  Harness h;
  linkedUnit(h, c.state);
  h.st.FlashReached = c.state >= 2;
  h.st.MsgSentFlg = 0;
  h.lib.setDefault("queryBusStatus", {-4, {}});
  h.lib.script("flash_file", {105, {}});  // Prgm Flash ends at its first step
  TickHold hold(h.program);
  std::vector<std::string> opsWhenBoxOpened;
  h.view.whileBoxOpen = [&](const std::string&) {
    opsWhenBoxOpened = h.lib.ops();
    hold.timerFired();
  };
  h.view.answers = c.answers;

  hold.run([&] {
    c.handler(h.program);
    EXPECT_EQ(h.lib.callsOf("queryBusStatus").size(), 0u);
    EXPECT_NE(h.st.Er, -4);
  });

  ASSERT_FALSE(h.view.boxes.empty());
  // Once the handler has ended, the tick that fell due runs once.
  const auto ops = h.lib.ops();
  EXPECT_EQ(
      std::count(ops.begin(), ops.end(), "queryBusStatus"),
      h.st.budlink != 0 && !h.st.Quitting && !c.trafficAfterTheBox ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, TickWhileABoxIsOpen,
    ::testing::Values(
        BoxCase{
            "warning_box", 1, gw::update::ProgramFlash, {MsgAnswer::Ok}, true},
        BoxCase{"quit_question_no", 2, gw::shell::ExitClick, {MsgAnswer::No}},
        BoxCase{
            "quit_question_yes", 2, gw::shell::ExitClick, {MsgAnswer::Yes}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
