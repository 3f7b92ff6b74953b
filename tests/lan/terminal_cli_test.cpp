// gateway-update-cli on a terminal of its own (a pseudo-terminal), as an
// operator runs it: Ctrl-C at a question answers it as Cancel or No at
// once, and two Ctrl-C stop it at once with one line that names the way
// on, which then ends the update verified.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/lan/cli_fixture.h"

namespace gw::test {
namespace {

using ::testing::HasSubstr;

constexpr auto kLimit = std::chrono::seconds(60);

class OnTerminal : public Cli {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  void StartOnTerminal(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {GW_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      if (::chdir(release_.path().c_str()) != 0) ::_exit(127);
      ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
      ::execv(cargv[0], cargv.data());
      ::_exit(127);
    }
  }

  // Reads what the terminal shows until `text` appears after what was
  // waited for before; false at the deadline or the terminal's end.
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (shown_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(100))
        return false;
    }
    seen_ = shown_.find(text, seen_) + text.size();
    return true;
  }

  // Ctrl-C as the terminal sends it: SIGINT to the program.
  void PressCtrlC() { ASSERT_EQ(::write(master_, "\x03", 1), 1); }
  void Type(const std::string& line) {
    ASSERT_EQ(::write(master_, line.data(), line.size()),
              static_cast<ssize_t>(line.size()));
  }

  // Waits for the program to end, reading what it still shows; its exit
  // status, or nothing when a signal ended it.
  std::optional<int> End() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "gateway-update-cli hung";
        return std::nullopt;
      }
      ReadSome(50);
    }
    while (ReadSome(50)) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
  }

  // What the terminal showed, as lines without their carriage returns.
  std::vector<std::string> ShownLines(std::size_t from = 0) const {
    std::string text = shown_.substr(from);
    std::erase(text, '\r');
    return linesOf(text);
  }

  bool ReadSome(int ms) {
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string shown_;
  std::size_t seen_ = 0;
};

// At the warning: Cancel, nothing sent that changes the unit, and the
// calibration lock the first link cleared set again.
TEST_F(OnTerminal, CtrlCAtTheWarningIsCancel) {
  StartUnit();
  StartOnTerminal({"update", "--reboot-wait", kRebootWait});
  ASSERT_TRUE(WaitFor("[WARNING!]")) << shown_;
  ASSERT_TRUE(WaitFor("[OK/cancel]: ")) << shown_;
  PressCtrlC();
  EXPECT_EQ(End(), kUntouched) << shown_;
  EXPECT_THAT(shown_, HasSubstr("a second Ctrl-C stops at once"));
  EXPECT_THAT(shown_, HasSubstr("-> Cancel (Ctrl-C)"));
  ExpectUntouched();
  EXPECT_EQ(unit_->stateValue("lock"), "1");
}

// At the web pages question, after the flash: No, and the run stops
// before the save; the command it names finishes the update.
TEST_F(OnTerminal, CtrlCAtTheWebPagesQuestionIsNo) {
  StartUnit();
  StartOnTerminal({"update", "--reboot-wait", kRebootWait});
  ASSERT_TRUE(WaitFor("[OK/cancel]: ")) << shown_;
  Type("ok\n");
  ASSERT_TRUE(WaitFor("[Replace Webserver HTML Pages]")) << shown_;
  ASSERT_TRUE(WaitFor("[Yes/no]: ")) << shown_;
  PressCtrlC();
  EXPECT_EQ(End(), kAfterFlash) << shown_;
  EXPECT_THAT(shown_, HasSubstr("-> No (Ctrl-C)"));
  const auto named = recordsNamed(ShownLines());
  ASSERT_FALSE(named.empty()) << shown_;

  const Ran restored = Run({"restore", "--yes", "--web-pages", "no", "--record",
                            named.back(), "--reboot-wait", kRebootWait});
  EXPECT_EQ(restored.status, kVerified) << told(restored);
  EXPECT_EQ(unit_->stateValue("serial"), "7654321");
  EXPECT_EQ(unit_->stateValue("lock"), "1");
  EXPECT_EQ(unit_->stateValue("firmware_date"), "100825");
}

// Twice during the flash: the program stops at once, leaves a line in the
// record and one line that names the way on; following it ends verified.
TEST_F(OnTerminal, TwoCtrlCDuringTheFlashNameTheWayOn) {
  // The user program step keeps the command waiting on the unit.
  StartUnit({"--fault", "flash_begin@101=slow=3000"});
  const std::string factoryBefore = before_["area_program0_crc"];
  StartOnTerminal(
      {"update", "--yes", "--web-pages", "yes", "--reboot-wait", kRebootWait});
  ASSERT_TRUE(WaitFor("Clearing User Program Sector.")) << shown_;
  PressCtrlC();
  ASSERT_TRUE(WaitFor("a second Ctrl-C stops at once")) << shown_;
  PressCtrlC();
  EXPECT_EQ(End(), std::nullopt) << "the second Ctrl-C stops at once";
  ASSERT_TRUE(
      WaitFor("stopped at once: the update is unfinished: once the "
              "unit answers, run gateway-update-cli restore --record "))
      << shown_;
  const auto named = recordsNamed(ShownLines(seen_ - 50));
  ASSERT_EQ(named.size(), 1u) << shown_;
  EXPECT_NE(unit_->stateValue("area_program0_crc"), factoryBefore);
  EXPECT_THAT(slurp(recordFolder() + "/update-record.txt"),
              HasSubstr(named[0] + " "));
  EXPECT_THAT(slurp(recordFolder() + "/update-record.txt"),
              HasSubstr("failure \"Stopped at once by a second Ctrl-C\""));

  const Ran restored =
      Run({"restore", "--yes", "--web-pages", "yes", "--record", named[0],
           "--reboot-wait", kRebootWait});
  EXPECT_EQ(restored.status, kVerified) << told(restored);
  ExpectUpdated();
}

}  // namespace
}  // namespace gw::test
