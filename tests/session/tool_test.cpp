// The vxi11 tool's commands of the session API, run as a program against
// the fake gateway: a GPIB instrument's status byte, clear and trigger,
// the bus's listeners, and a wait for a service request.
#include <sys/wait.h>

#include <cstdio>
#include <future>
#include <string>

#include "tests/session/session_fixture.h"
#include "tests/support/poll.h"

namespace gw::test {
namespace {

struct ToolRun {
  int exitCode = -1;
  std::string out;
};

class Tool : public OnFakeGateway {
 protected:
  void SetUp() override {
#ifndef GW_VXI11_TOOL
    GTEST_SKIP() << "no vxi11 tool in this build";
#endif
  }
  ToolRun tool(const std::string& arguments) {
    ToolRun r;
#ifdef GW_VXI11_TOOL
    const std::string command = std::string(GW_VXI11_TOOL) + " --port " +
                                std::to_string(unit_->portmapPort()) + " " +
                                arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char chunk[512];
    std::size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
      r.out.append(chunk, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return r;
  }
};

TEST_F(Tool, TalksToAGpibInstrument) {
  start();
  const ToolRun q = tool("query 'TCPIP::127.0.0.1::gpib0,22::INSTR' '*IDN?'");
  EXPECT_EQ(q.exitCode, 0);
  EXPECT_EQ(q.out, "gpib0,22:*IDN?\n");
  const ToolRun stb = tool("stb TCPIP::127.0.0.1::gpib0,22::INSTR");
  EXPECT_EQ(stb.exitCode, 0);
  EXPECT_EQ(stb.out.rfind("6", 0), 0u) << stb.out;  // 0x40 and the link
  EXPECT_EQ(tool("clear TCPIP::127.0.0.1::gpib0,22::INSTR").exitCode, 0);
  EXPECT_EQ(tool("trigger TCPIP::127.0.0.1::gpib0,22,3::INSTR").exitCode, 0);
  EXPECT_EQ(unit_->calls("device_clear"), 1);
  EXPECT_EQ(unit_->calls("device_trigger"), 1);
}

TEST_F(Tool, ListsTheListenersOfTheBus) {
  FakeGateway::Setup setup;
  setup.listeners = {4, 17};
  start(setup);
  const ToolRun r = tool("listeners 127.0.0.1");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "4\n17\n");
}

TEST_F(Tool, SrqWaitsForOneUntilItsDeadline) {
  start();
  auto waiting = std::async(std::launch::async, [&] {
    return tool("--timeout 5000 srq TCPIP::127.0.0.1::gpib0,8::INSTR");
  });
  ASSERT_TRUE(pollUntil([&] { return unit_->calls("device_enable_srq") == 1; },
                        std::chrono::seconds(5)));
  ASSERT_EQ(unit_->fireSrq("gpib0,8", 1), 1u);
  const ToolRun r = waiting.get();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "1\n");
  // None comes: the deadline ends the wait with the library's time-out.
  const ToolRun none =
      tool("--timeout 300 srq TCPIP::127.0.0.1::gpib0,8::INSTR");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(none.out.empty());
}

}  // namespace
}  // namespace gw::test
