// gateway-update-cli end to end: the command run as an operator or a script
// runs it, on the LAN's PC, against the simulated unit at its reset address
// in the unit's namespace; its exit status and what the unit then holds.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lan/lan_files.h"
#include "tests/lan/unit_namespace.h"
#include "tests/lan/unit_under_update.h"
#include "tests/support/poll.h"
#include "tests/support/process.h"
#include "tests/support/sim_unit.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace gw::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kAddress = "192.168.0.254";
constexpr const char* kUserIdn = "Bench 7 gateway";
// Each reboot keeps the unit away a moment; the command waits for it.
constexpr const char* kRebootSeconds = "0.3";
constexpr const char* kRebootWait = "20";
// A run that takes longer than this has hung.
constexpr auto kRunLimit = std::chrono::seconds(90);

enum : int {
  kVerified = 0,
  kUsage = 2,
  kNothingToDo = 3,
  kUntouched = 4,
  kAfterFlash = 5,
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The update ids that a run names with --record, in the order named.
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

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

struct Ran {
  int status = -1;  // the exit status; -1 when it did not exit
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// The release's files in a working folder, an update record of its own,
// and the unit in its namespace.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    ns_ = unitNamespace();
    if (ns_.empty())
      GTEST_SKIP() << "needs the namespaced LAN (run through run_in_lan.sh)";
    ASSERT_EQ(runCommand({GW_MKIMAGE_PATH, release_.path()}), 0);
  }

  void StartUnit(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> options = UnitProfile{}.simOptions(kRebootSeconds);
    options.insert(options.end(), extra.begin(), extra.end());
    unit_ = std::make_unique<SimUnit>(options, SimPlace{ns_, kAddress});
    ASSERT_TRUE(unit_->ready()) << "the unit did not start";
    before_ = unit_->state();
    dayBefore_ = localDate();
  }

  // Starts the command in the release folder with the test's record,
  // standard input empty, its output into files.
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {GW_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env = {"XDG_STATE_HOME=" + state_.path()};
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
    const int failed = posix_spawn(&pid, cargv[0], &actions, nullptr,
                                   cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
  }

  Ran Finish(pid_t pid) {
    Ran ran;
    std::optional<int> status;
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
    ran.out = linesOf(slurp(outFile()));
    ran.err = linesOf(slurp(errFile()));
    return ran;
  }

  Ran Run(const std::vector<std::string>& args) { return Finish(Start(args)); }

  Ran Update() {
    return Run({"update", "--yes", "--web-pages", "yes", "--reboot-wait",
                kRebootWait});
  }

  // The unit runs the release and holds what it held before.
  void ExpectUpdated() {
    EXPECT_EQ(notUpdated(unit_->state(), before_, release_.path(), dayBefore_),
              "");
  }

  // Settings, live and saved, and flash as before the run.
  void ExpectUntouched() {
    EXPECT_EQ(notAsBefore(unit_->state(), before_, release_.path()), "");
  }

  // Starts an update and kills it with SIGKILL as soon as its factory step
  // has reached `unit`, whose user program step must keep it waiting.
  void KillUpdateAfterTheFactoryStep(SimUnit& unit) {
    killAfterTheFactoryStep(unit, Start({"update", "--yes", "--web-pages",
                                         "yes", "--reboot-wait", kRebootWait}));
  }

  std::string outFile() const { return output_.file("out"); }
  std::string errFile() const { return output_.file("err"); }

  std::string ns_;
  TempDir release_{"gw-cli-release-"};
  TempDir state_{"gw-cli-state-"};
  TempDir output_{"gw-cli-output-"};
  std::unique_ptr<SimUnit> unit_;
  std::map<std::string, std::string> before_;
  std::string dayBefore_;
};

// While the unit reboots, searches find nothing: that error line is all
// that standard error may hold of a run that ends well.
void expectOnlySearchErrors(const Ran& ran) {
  EXPECT_THAT(ran.err, Each(AllOf(StartsWith("error: "),
                                  HasSubstr("No Servers found"))));
}

TEST_F(Cli, UpdateEndsVerifiedAndAFinishedUpdateIsNotRestored) {
  StartUnit();
  const Ran ran = Update();
  EXPECT_EQ(ran.status, kVerified);
  expectOnlySearchErrors(ran);
  ASSERT_FALSE(ran.out.empty());
  EXPECT_EQ(ran.out.back(),
            "The unit runs firmware 100825 with its identity restored and "
            "verified.");
  // Each save and reboot prints its lines once.
  EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), "Changes saved"), 2);
  EXPECT_THAT(ran.out, Contains("the IDN string has been updated and "
                                "verified."));
  ExpectUpdated();

  const Ran history = Run({"history", "--json"});
  EXPECT_EQ(history.status, 0);
  ASSERT_EQ(history.out.size(), 1u);
  EXPECT_THAT(history.out[0], HasSubstr("\"outcome\":\"verified\""));

  // Nothing is sent for a finished update: the unit stays as it is.
  before_ = unit_->state();
  const Ran refused = Run({"restore", "--yes", "--record", "1"});
  EXPECT_EQ(refused.status, kNothingToDo);
  EXPECT_THAT(refused.out, Contains(HasSubstr("was verified")));
  const Ran none = Run({"restore", "--yes"});
  EXPECT_EQ(none.status, kNothingToDo);
  ExpectUntouched();
}

TEST_F(Cli, CurrentFirmwareIsNothingToDoAndNoFlash) {
  StartUnit({"--firmware-date", "100825"});
  const Ran ran = Update();
  EXPECT_EQ(ran.status, kNothingToDo);
  EXPECT_THAT(ran.out,
              Contains("The current firmware does not need updating."));
  EXPECT_THAT(ran.out, Contains(HasSubstr("nothing to do")));
  EXPECT_THAT(ran.err, IsEmpty());
  // The first link cleared the lock; leaving set it again.
  ExpectUntouched();
}

TEST_F(Cli, AMissingImageFailsBeforeTheUnitIsTouched) {
  StartUnit();
  ASSERT_EQ(std::remove(release_.file("M5231ABoot.bin").c_str()), 0);
  const Ran ran = Update();
  EXPECT_EQ(ran.status, kUntouched);
  EXPECT_THAT(ran.err,
              Contains("error: Boot Block Program Error-20 File missing or "
                       "not found"));
  EXPECT_THAT(ran.err, Contains(HasSubstr("before anything reached the unit")));
  ExpectUntouched();

  // Nothing reached the unit: the record holds no interrupted update.
  const Ran history = Run({"history", "--json"});
  ASSERT_EQ(history.out.size(), 1u);
  EXPECT_THAT(history.out[0], HasSubstr("\"outcome\":\"not started\""));
  const Ran restore = Run({"restore", "--yes"});
  EXPECT_EQ(restore.status, kNothingToDo);
  EXPECT_THAT(restore.out, Contains(HasSubstr("no unfinished update")));
}

// The PC dies after the factory code step erased the unit's identity; the
// record kept it, and restore finishes the update from there.
TEST_F(Cli, KilledAfterTheFactoryStepThenRestoreEndsVerified) {
  // The user program step keeps the command waiting on the unit.
  StartUnit({"--fault", "flash_begin@101=slow=2000"});
  KillUpdateAfterTheFactoryStep(*unit_);

  // Erased, it may be any erased unit: --yes does not say which it is.
  const Ran asked = Run(
      {"restore", "--yes", "--web-pages", "yes", "--reboot-wait", kRebootWait});
  EXPECT_EQ(asked.status, kUsage);
  const auto named = recordsNamed(asked.err);
  ASSERT_EQ(named.size(), 1u);

  // Its label names it.
  const Ran ran = Run({"restore", "--yes", "--web-pages", "yes", "--record",
                       named[0], "--reboot-wait", kRebootWait});
  EXPECT_EQ(ran.status, kVerified);
  expectOnlySearchErrors(ran);
  EXPECT_THAT(ran.out, Contains(HasSubstr("It is erased")));
  EXPECT_THAT(ran.out, Contains("Programming not finished: press Prgm Flash "
                                "again."));
  ExpectUpdated();

  const Ran history = Run({"history"});
  ASSERT_EQ(history.out.size(), 2u);
  EXPECT_THAT(history.out[1], AllOf(HasSubstr("7654321"), HasSubstr("3C:4D:5E"),
                                    HasSubstr("verified")));
}

// SIGTERM (as Ctrl-C's SIGINT) in the middle of a flash step: the step
// under way ends, nothing else is sent, and the status and message say
// what follows; restore then finishes the update.
TEST_F(Cli, AnInterruptStopsAfterTheCallUnderWay) {
  StartUnit({"--fault", "flash_begin@101=slow=2000"});
  const std::string factoryBefore = before_["area_program0_crc"];
  const pid_t update = Start(
      {"update", "--yes", "--web-pages", "yes", "--reboot-wait", kRebootWait});
  ASSERT_GT(update, 0);
  ASSERT_TRUE(pollUntil(
      [&] { return unit_->stateValue("area_program0_crc") != factoryBefore; },
      std::chrono::seconds(60)));
  ::kill(update, SIGTERM);
  const Ran ran = Finish(update);
  EXPECT_EQ(ran.status, kAfterFlash);
  EXPECT_THAT(ran.err, Contains(HasSubstr("interrupted: stopping after the "
                                          "call under way")));
  EXPECT_THAT(ran.err, Contains(HasSubstr("Interrupted after the flash "
                                          "reached the unit.")));
  // The command names the update by its id.
  const auto named = recordsNamed(ran.err);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_THAT(named[0], StartsWith("20"));
  // The user program step under way was not followed by any other.
  EXPECT_EQ(unit_->stateValue("web_pages"), before_["web_pages"]);

  const Ran restored =
      Run({"restore", "--yes", "--web-pages", "yes", "--record", named[0],
           "--reboot-wait", kRebootWait});
  EXPECT_EQ(restored.status, kVerified);
  ExpectUpdated();
}

// Two units, each cut short after its factory step: erased, they can't be
// told apart, so restore without --record writes nothing and lists both;
// named, each gets its own identity back.
TEST_F(Cli, TwoInterruptedUnitsEachGetTheirOwnIdentityBack) {
  UnitSwap swap;
  if (!swap.possible()) GTEST_SKIP() << "needs the LAN's spare namespace";
  StartUnit({"--fault", "flash_begin@101=slow=2000"});
  KillUpdateAfterTheFactoryStep(*unit_);
  const auto aErased = unit_->heldState();

  ASSERT_TRUE(swap.toSpare());
  SimUnit b({"--reboot-seconds", kRebootSeconds, "--serial", "1111111", "--mac",
             "11:22:33", "--revision", "00.02", "--firmware-date", "100312",
             "--lock", "1", "--user-idn", "Bench 8", "--cal-date", "2009-05-01",
             "--fault", "flash_begin@101=slow=2000"},
            SimPlace{spareNamespace(), kAddress});
  ASSERT_TRUE(b.ready()) << "the second unit did not start";
  KillUpdateAfterTheFactoryStep(b);
  const auto bErased = b.heldState();

  const Ran listed = Run(
      {"restore", "--yes", "--web-pages", "yes", "--reboot-wait", kRebootWait});
  EXPECT_EQ(listed.status, kUsage);
  std::vector<std::string> said = listed.out;
  said.insert(said.end(), listed.err.begin(), listed.err.end());
  EXPECT_THAT(said, Contains(AllOf(HasSubstr("--record "),
                                   HasSubstr(": serial 7654321"))));
  EXPECT_THAT(said, Contains(AllOf(HasSubstr("--record "),
                                   HasSubstr(": serial 1111111"))));
  EXPECT_EQ(b.heldState(), bErased)
      << "restore wrote to a unit it could not tell";

  const Ran bRestored = Run({"restore", "--yes", "--web-pages", "yes",
                             "--record", "2", "--reboot-wait", kRebootWait});
  EXPECT_EQ(bRestored.status, kVerified);
  auto bNow = b.state();
  EXPECT_EQ(bNow["firmware_date"], "100825");
  EXPECT_EQ(bNow["serial"], "1111111");
  EXPECT_EQ(bNow["mac"], "11:22:33");
  EXPECT_EQ(bNow["user_idn"], "Bench 8");
  EXPECT_EQ(bNow["lock"], "1");
  EXPECT_TRUE(b.stop());

  ASSERT_TRUE(swap.toUnit());
  EXPECT_EQ(unit_->heldState(), aErased);
  const Ran aRestored = Run({"restore", "--yes", "--web-pages", "yes",
                             "--record", "1", "--reboot-wait", kRebootWait});
  EXPECT_EQ(aRestored.status, kVerified);
  ExpectUpdated();
}

}  // namespace
}  // namespace gw::test
