/*
 * Runs the command-line program as a child process against a simulated unit and turns what it left
 * behind into lines and an exit status for tests to check. SetUp fills the release folder, then
 * StartUnit brings up the unit and keeps its state as the baseline for the later comparisons.
 * Start and Finish share one pair of output files, which the next Start truncates, so a run must
 * be finished before another begins.
 */
#include "tests/lan/cli_fixture.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/lan/lan_files.h"
#include "tests/lan/unit_namespace.h"
#include "tests/support/poll.h"
#include "tests/support/process.h"

extern char** environ;

namespace gw::test {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A file that can't be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Takes at most one id from a line: "--record 2024-1: serial 7" gives "2024-1", as the id ends at
// the first colon or space, or at the line's end.
std::vector<std::string> recordsNamed(const std::vector<std::string>& lines) {
  std::vector<std::string> ids;
  for (const std::string& line : lines) {
    const auto at = line.find("--record ");
    if (at == std::string::npos) continue;
    const auto from = at + 9;
    auto to = line.find_first_of(": ", from);
    if (to == std::string::npos) to = line.size();
    // Ids begin with the date they were made; "--record ID" is usage.
    if (from < line.size() &&
        std::isdigit(static_cast<unsigned char>(line[from])))
      ids.push_back(line.substr(from, to - from));
  }
  return ids;
}

std::string told(const Ran& ran) {
  std::string text = "standard output:\n";
  for (const std::string& line : ran.out) text += "  " + line + "\n";
  text += "standard error:\n";
  for (const std::string& line : ran.err) text += "  " + line + "\n";
  return text;
}

// Each also holds for an empty list, so a run that printed no errors passes.
void expectOnlySearchErrors(const Ran& ran) {
  EXPECT_THAT(ran.err, Each(AllOf(StartsWith("error: "),
                                  HasSubstr("No Servers found"))));
}

void Cli::SetUp() {
  ns_ = unitNamespace();
  if (ns_.empty())
    GTEST_SKIP() << "needs the namespaced LAN (run through run_in_lan.sh)";
  ASSERT_EQ(runCommand({GW_MKIMAGE_PATH, release_.path()}), 0);
}

void Cli::StartUnit(const std::vector<std::string>& extra,
                    const UnitProfile& profile,
                    const std::string& rebootSeconds) {
  std::vector<std::string> options = profile.simOptions(rebootSeconds);
  options.insert(options.end(), extra.begin(), extra.end());
  unit_ = std::make_unique<SimUnit>(options, SimPlace{ns_, kAddress});
  ASSERT_TRUE(unit_->ready()) << "the unit did not start";
  // Read only once the unit is ready and before any command runs; a test may replace it later to
  // compare from another point.
  before_ = unit_->state();
  dayBefore_ = localDate();
}

pid_t Cli::Start(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {GW_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers lead into argv's strings, so argv must be complete first: growing it afterwards
  // could move them.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env = {"XDG_STATE_HOME=" + state_.path()};
  // An inherited XDG_STATE_HOME is left out, so the child sees just the test's own folder.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("XDG_STATE_HOME=", 0) != 0) env.push_back(*e);
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, release_.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile().c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile().c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn returns its error number directly, zero meaning success.
  const int failed =
      posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

Ran Cli::Finish(pid_t pid) {
  Ran ran;
  std::optional<int> status;
  // The lambda stores what reap gives, so status holds a value whenever ended is true.
  const bool ended =
      pollUntil([&] { return (status = reap(pid)).has_value(); }, kRunLimit);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "gateway-update-cli hung";
  } else if (WIFEXITED(*status)) {
    ran.status = WEXITSTATUS(*status);
  } else {
    ADD_FAILURE() << "gateway-update-cli " << describeEnd(*status);
  }
  // Read after the child is gone, so the output is complete; a killed or hung run still returns
  // what it had printed.
  ran.out = linesOf(slurp(outFile()));
  ran.err = linesOf(slurp(errFile()));
  return ran;
}

Ran Cli::Run(const std::vector<std::string>& args) {
  return Finish(Start(args));
}

Ran Cli::Update() {
  return Run(
      {"update", "--yes", "--web-pages", "yes", "--reboot-wait", kRebootWait});
}

void Cli::ExpectUpdated() {
  // The helper's text is empty when all is well; otherwise the failed comparison prints it.
  EXPECT_EQ(notUpdated(unit_->state(), before_, release_.path(), dayBefore_),
            "");
}

void Cli::ExpectUntouched() {
  EXPECT_EQ(notAsBefore(unit_->state(), before_, release_.path()), "");
}

void Cli::KillUpdateAfterTheFactoryStep(SimUnit& unit) {
  killAfterTheFactoryStep(unit, Start({"update", "--yes", "--web-pages", "yes",
                                       "--reboot-wait", kRebootWait}));
}

std::string Cli::recordFolder() const {
  // Start points XDG_STATE_HOME at the same parent folder.
  return state_.path() + "/gateway-update";
}

}  // namespace gw::test
