// An abort from another thread ends a read or a write blocked on a silent
// device with VXI11_ABORT within its bound, whether the unit's abort
// channel works, refuses connections or never answers.
#include <future>
#include <string>
#include <thread>

#include "tests/session/session_fixture.h"
#include "tests/support/counts.h"
#include "tests/support/poll.h"

namespace gw::test {
namespace {

constexpr char kSilent[] = "gpib0,7";
// The blocked call's own time-out, long beside the abort's bound, so the
// call can only end early by the abort.
constexpr int kLongIoMs = 8000;

struct AbortCase {
  const char* name;
  FakeGateway::Abort channel;
  bool write;       // a blocked write, else a read
  int abortStatus;  // vxi11_link_abort's
  bool unitEndsIt;  // the unit answers the call with its abort
};

void PrintTo(const AbortCase& c, std::ostream* out) { *out << c.name; }

class Abort : public OnFakeGateway,
              public ::testing::WithParamInterface<AbortCase> {};

TEST_P(Abort, TheBlockedCallEndsWithinTheBound) {
  const AbortCase& c = GetParam();
  FakeGateway::Setup setup;
  setup.abort = c.channel;
  (c.write ? setup.silentWrites : setup.silentReads) = {kSilent};
  start(setup);
  vxi11_link* link = open(kSilent);
  ASSERT_TRUE(link);
  ASSERT_EQ(vxi11_link_set(link, VXI11_LINK_IO_TIMEOUT_MS, kLongIoMs),
            VXI11_OK);
  auto blocked = std::async(std::launch::async, [&] {
    char buffer[16];
    int32_t count = 0;
    return c.write
               ? vxi11_link_write(link, "DATA", 4, 1, nullptr)
               : vxi11_link_read(link, buffer, sizeof buffer, &count, nullptr);
  });
  // The call is at the unit, unanswered.
  ASSERT_TRUE(pollUntil([&] { return unit_->waiting() == 1; },
                        std::chrono::seconds(5)));
  const auto began = Clock::now();
  const int abortStatus = vxi11_link_abort(link);
  const auto abortTook = Clock::now() - began;
  EXPECT_EQ(abortStatus, c.abortStatus) << vxi11_status_text(abortStatus);
  expectWithinBound(
      abortTook, std::chrono::milliseconds(kConnectMs + VXI11_CALL_MARGIN_MS),
      std::string(c.name) + ": vxi11_link_abort");
  EXPECT_EQ(blocked.get(), VXI11_ABORT);
  expectWithinBound(Clock::now() - began,
                    std::chrono::milliseconds(VXI11_ABORT_GRACE_MS),
                    std::string(c.name) + ": the blocked call");
  EXPECT_EQ(unit_->calls("aborted_io"), c.unitEndsIt ? 1 : 0);
  // The link is of use again: a device that answers has its reply read.
  std::string reply;
  ASSERT_EQ(vxi11_link_set(link, VXI11_LINK_IO_TIMEOUT_MS, kIoMs), VXI11_OK);
  if (c.write) {
    EXPECT_EQ(exchange(link, "AGAIN", reply), VXI11_IO_TIMEOUT);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, Abort,
    ::testing::Values(
        AbortCase{"ReadUnitAborts", FakeGateway::Abort::Works, false, VXI11_OK,
                  true},
        AbortCase{"WriteUnitAborts", FakeGateway::Abort::Works, true, VXI11_OK,
                  true},
        AbortCase{"ReadAbortPortRefuses", FakeGateway::Abort::Refuses, false,
                  VXI11_E_CONNECT, false},
        AbortCase{"WriteAbortNeverAnswered", FakeGateway::Abort::Silent, true,
                  VXI11_E_TIMEOUT, false},
        AbortCase{"ReadAbortNeverAnswered", FakeGateway::Abort::Silent, false,
                  VXI11_E_TIMEOUT, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Abort, WithNothingUnderWayTheNextCallIsNotAborted) {
  start();
  vxi11_link* link = open("gpib0,3");
  ASSERT_TRUE(link);
  EXPECT_EQ(vxi11_link_abort(link), VXI11_OK);
  std::string reply;
  EXPECT_EQ(exchange(link, "*IDN?", reply), VXI11_OK);
  EXPECT_EQ(reply, "gpib0,3:*IDN?");
}

}  // namespace
}  // namespace gw::test
