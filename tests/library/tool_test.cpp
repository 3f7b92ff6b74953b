// The vxi11 command-line tool against the simulated unit.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/library/unit_fixture.h"
#include "tests/support/raw_wire.h"

namespace gw::test {
namespace {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class ToolTest : public OnSimUnit {
 protected:
  ToolRun tool(const std::string& arguments) {
    ToolRun r;
#ifdef GW_VXI11_TOOL
    const std::string errFile = work_.file("stderr");
    const std::string command = std::string(GW_VXI11_TOOL) + " --port " +
                                std::to_string(unit_->portmapPort()) +
                                " --timeout 500 " + arguments + " 2>" + errFile;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char chunk[512];
    std::size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
      r.out.append(chunk, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::getline(in, r.err, '\0');
#endif
    return r;
  }
  void SetUp() override {
#ifndef GW_VXI11_TOOL
    GTEST_SKIP() << "no vxi11 tool in this build";
#endif
    OnSimUnit::SetUp();
  }
};

TEST_F(ToolTest, QueryPrintsTheIdentityReply) {
  for (const char* host : {"127.0.0.1", "TCPIP::127.0.0.1::INSTR",
                           "TCPIP0::127.0.0.1::inst0::INSTR"}) {
    const ToolRun r = tool(std::string("query '") + host + "' 'DIAG:IDN?'");
    EXPECT_EQ(r.exitCode, 0) << host << ": " << r.err;
    EXPECT_EQ(r.out, kIdentity) << host;
  }
}

TEST_F(ToolTest, DiscoverPrintsOneServerPerLine) {
  const ToolRun r = tool("--target 127.0.0.1 discover");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "127.0.0.1\n");
}

TEST_F(ToolTest, FailureExitsNonZeroWithTheStatusAndItsReason) {
  const ToolRun refused = tool("query 127.0.0.1 'NO:SUCH?'");
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_EQ(refused.err, "error 5: parameter error\n");
  const RefusingPort closed;
  const ToolRun unreachable = tool("--port " + std::to_string(closed.port()) +
                                   " query 127.0.0.1 'DIAG:IDN?'");
  EXPECT_NE(unreachable.exitCode, 0);
  EXPECT_EQ(unreachable.err,
            "error -4: host unreachable or connection refused\n");
  EXPECT_TRUE(refused.out.empty());
}

}  // namespace
}  // namespace gw::test
