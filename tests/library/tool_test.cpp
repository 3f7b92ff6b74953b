// The vxi11 command-line tool against the simulated unit.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/library/unit_fixture.h"
#include "tests/support/raw_wire.h"

namespace gw::test {
namespace {

// An exit code of -1 means the command did not end normally: the pipe could not be opened, or the
// shell was ended by a signal.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class ToolTest : public OnSimUnit {
 protected:
  // Runs the tool through the shell and collects both streams, standard output from the pipe and
  // standard error from a file, since popen carries only one. The arguments are pasted in as they
  // are, so a test has to quote words that hold blanks or shell characters, as in 'DIAG:IDN?'.
  ToolRun tool(const std::string& arguments) {
    ToolRun r;
#ifdef GW_VXI11_TOOL
    const std::string errFile = work_.file("stderr");
    // The fixture's options come before the test's own, which lets a test give one again: the
    // unreachable case below passes a second --port and expects that one to count.
    const std::string command = std::string(GW_VXI11_TOOL) + " --port " +
                                std::to_string(unit_->portmapPort()) +
                                " --timeout 500 " + arguments + " 2>" + errFile;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char chunk[512];
    std::size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
      r.out.append(chunk, n);
    // pclose returns a wait status, from which the exit code has to be extracted. It comes after
    // the loop has read to the end of the output, so the tool is not cut off while writing.
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    // With a NUL as the delimiter, getline takes the whole text with its line feeds, which the
    // tests compare too.
    std::getline(in, r.err, '\0');
#endif
    return r;
  }
  // GTEST_SKIP returns from SetUp, so without a tool no unit is started and the test body does not
  // run.
  void SetUp() override {
#ifndef GW_VXI11_TOOL
    GTEST_SKIP() << "no vxi11 tool in this build";
#endif
    OnSimUnit::SetUp();
  }
};

// A bare address, a resource without a device and one that names inst0 all have to reach the same
// unit and give the same reply.
TEST_F(ToolTest, QueryPrintsTheIdentityReply) {
  for (const char* host : {"127.0.0.1", "TCPIP::127.0.0.1::INSTR",
                           "TCPIP0::127.0.0.1::inst0::INSTR"}) {
    const ToolRun r = tool(std::string("query '") + host + "' 'DIAG:IDN?'");
    EXPECT_EQ(r.exitCode, 0) << host << ": " << r.err;
    EXPECT_EQ(r.out, kIdentity) << host;
  }
}

// Comparing the whole output also rules out a second line for the same unit.
TEST_F(ToolTest, DiscoverPrintsOneServerPerLine) {
  const ToolRun r = tool("--target 127.0.0.1 discover");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "127.0.0.1\n");
}

// Both failures print as "error", the status and a reason: 5 for a command the unit refuses, -4
// for a connection that was never made.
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

// The closing query is a new process, so the name it prints was kept by the unit and not by the
// tool.
TEST_F(ToolTest, WriteSendsEachMessageInTurnAndPrintsNothing) {
  const ToolRun w = tool(
      "write TCPIP0::127.0.0.1::INSTR 'CAL:IDN Bench 4' 'CAL:DATE 2026-12-16'");
  EXPECT_EQ(w.exitCode, 0) << w.err;
  EXPECT_TRUE(w.out.empty());
  expectState("user_idn", "Bench 4");
  expectState("cal_date", "2026-12-16");
  const ToolRun q = tool("--lock query 127.0.0.1 'CAL:IDN?'");
  EXPECT_EQ(q.exitCode, 0) << q.err;
  EXPECT_EQ(q.out, "Bench 4\n");
}

// Status 5 with exit code 1 shows that -x went out as a message; taken as an unknown option it
// would have ended with exit code 2, as in the table below.
TEST_F(ToolTest, AMessageMayBeginWithADashAfterTheOptionsEnd) {
  const ToolRun r = tool("write 127.0.0.1 -- '-x'");
  EXPECT_EQ(r.exitCode, 1) << "the unit refuses it, the tool sent it";
  EXPECT_EQ(r.err, "error 5: parameter error\n");
}

// Nothing was written before this read, so no reply is waiting. Only the start of the error line
// is fixed, not its number or wording.
TEST_F(ToolTest, ReadWithNoReplyWaitingFailsWithTheUnitsTimeOut) {
  const ToolRun r = tool("read 127.0.0.1");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("error ", 0), 0u) << r.err;
  EXPECT_TRUE(r.out.empty());
}

// The command line's own answers, the same whether a unit is there or not.
struct MannersCase {
  const char* name;
  const char* arguments;
  int exitCode;
  const char* outStart;  // what standard output begins with
  const char* errHas;    // what standard error holds; "" for nothing
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second Test base
// beside the one from ToolTest.
class ToolManners : public ToolTest,
                    public ::testing::WithParamInterface<MannersCase> {};

TEST_P(ToolManners, AnswerOnTheRightStreamWithTheRightStatus) {
  const MannersCase& c = GetParam();
  const ToolRun r = tool(c.arguments);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  // Searching backwards from position 0 can match only at the start, so this is a prefix check,
  // and an empty outStart accepts any output.
  EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
  if (*c.errHas == '\0')
    EXPECT_TRUE(r.err.empty()) << r.err;
  else
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
}

// Exit code 2 marks a command line the tool turns down itself, against the 1 that the tests above
// expect when an exchange with the unit fails. --help wins even after other words, and a malformed
// resource counts as wrong usage.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ToolManners,
    ::testing::Values(
        MannersCase{"help", "--help", 0, "Usage: vxi11", ""},
        MannersCase{"help_among_other_words", "query x --help", 0,
                    "Usage: vxi11", ""},
        MannersCase{"version", "--version", 0, "vxi11 1.", ""},
        MannersCase{"unknown_option", "--bogus discover", 2, "",
                    "unknown option --bogus"},
        MannersCase{"no_command", "", 2, "", "no command"},
        MannersCase{"unknown_command", "frobnicate", 2, "",
                    "unknown command frobnicate"},
        MannersCase{"query_without_message", "query 127.0.0.1", 2, "",
                    "wrong number of arguments for query"},
        MannersCase{"read_with_a_message", "read 127.0.0.1 'X?'", 2, "",
                    "wrong number of arguments for read"},
        MannersCase{"bad_timeout", "--timeout 0 discover", 2, "",
                    "bad --timeout 0"},
        MannersCase{"malformed_resource", "query 'TCPIP::::INSTR' 'X?'", 2, "",
                    "not a host or resource"},
        MannersCase{"gpib_address_out_of_range",
                    "query 'TCPIP::127.0.0.1::gpib0,31::INSTR' 'X?'", 2, "",
                    "not a host or resource"},
        MannersCase{"stb_without_resource", "stb", 2, "",
                    "wrong number of arguments for stb"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
