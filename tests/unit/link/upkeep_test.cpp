/*
 * Checks the timer tick that keeps an idle link alive and the pause that waits on the clock. A
 * tick that finds MsgSentFlg set only clears it; a tick that finds it clear, with a link open,
 * sends one queryBusStatus. A successful SendCommand sets the flag, so traffic holds off one
 * keep-alive. The fakes record library calls and view changes, which also shows that nothing else
 * was touched.
 */
#include "link/upkeep.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/send_command.h"
#include "tests/unit/support/harness.h"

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

// Three ticks give two keep-alives, because the first only uses up the flag.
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
  // The middle tick makes no call. If the write had not set the flag, a third queryBusStatus would
  // end this list.
  EXPECT_EQ(h.lib.ops(),
            (std::vector<std::string>{"queryBusStatus", "device_write",
                                      "queryBusStatus"}));
}

// Status 5 leaves the flag clear, so the very next tick already sends the keep-alive.
TEST(TimerTick, FailedWriteDoesNotCountAsTraffic) {
  Harness h;
  h.st.budlink = 9;
  h.lib.script("device_write", {5, {}});
  h.st.CmdText = "*SAV 0";
  gw::link::SendCommand(h.program, h.st.budlink, h.st.CmdText);
  TimerTick(h.program);
  EXPECT_EQ(h.lib.callsOf("queryBusStatus").size(), 1u);
}

// The status is kept in Er, but the link stays open in the program's state.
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
  // Shows how far Pause read before it returned.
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
  gw::core::Program program{view, lib, clock};
  Pause(program, GetParam().seconds);
  EXPECT_EQ(clock.count, GetParam().readingsTaken);
  EXPECT_TRUE(lib.calls.empty());
  EXPECT_TRUE(view.log.empty());
}

// In point_three the pause starts at 50 and must reach 50.3: 50.25 is too early, and 50.5, the
// fourth reading, ends it. The times in equal_reading_ends are exact in binary, so 50.25 really
// equals start plus 0.25.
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
  // The clock steps after each reading, so five readings move it by 1.25, although Pause saw only
  // 1 second go by.
  EXPECT_DOUBLE_EQ(h.clock.now - start, 1.25);
}

}  // namespace
}  // namespace gw::test
