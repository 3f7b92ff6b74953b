// gateway-update-cli end to end: the command run as an operator or a script
// runs it, on the LAN's PC, against the simulated unit at its reset address
// in the unit's namespace; what a run printed, its exit status, and what
// the unit then holds.  Shared by the command-line test files.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/lan/unit_under_update.h"
#include "tests/support/sim_unit.h"
#include "tests/support/temp_dir.h"

namespace gw::test {

std::string slurp(const std::string& path);
std::vector<std::string> linesOf(const std::string& text);

// The update ids that a run names with --record, in the order named.
std::vector<std::string> recordsNamed(const std::vector<std::string>& lines);

struct Ran {
  int status = -1;  // the exit status; -1 when it did not exit
  std::vector<std::string> out;
  std::vector<std::string> err;
};

// What a run printed, standard output then standard error, for the
// message of a failed expectation.
std::string told(const Ran& ran);

// While the unit reboots, searches find nothing: that error line is all
// that standard error may hold of a run that ends well.
void expectOnlySearchErrors(const Ran& ran);

// The release's files in a working folder, an update record of its own,
// and the unit in its namespace.
class Cli : public ::testing::Test {
 public:
  static constexpr const char* kAddress = "192.168.0.254";
  // Each reboot keeps the unit away a moment; the command waits for it.
  static constexpr const char* kRebootSeconds = "0.3";
  static constexpr const char* kRebootWait = "20";
  // A run that takes longer than this has hung.
  static constexpr std::chrono::seconds kRunLimit{90};

  // gateway-update-cli's exit statuses.
  enum Status : int {
    kVerified = 0,
    kUsage = 2,
    kNothingToDo = 3,
    kUntouched = 4,
    kAfterFlash = 5,
    kLockLeftCleared = 6,
  };

 protected:
  void SetUp() override;

  // The unit of `profile`, with gateway-sim's `extra` options after its
  // own, each reboot `rebootSeconds` long; what it holds is kept as
  // "before".
  void StartUnit(const std::vector<std::string>& extra = {},
                 const UnitProfile& profile = {},
                 const std::string& rebootSeconds = kRebootSeconds);

  // Starts the command in the release folder with the test's record,
  // standard input empty, its output into files.
  pid_t Start(const std::vector<std::string>& args);
  // Waits for the command to end; a run past kRunLimit or one that did not
  // exit fails the test.
  Ran Finish(pid_t pid);
  Ran Run(const std::vector<std::string>& args);
  Ran Update();

  // The unit runs the release and holds what it held before.
  void ExpectUpdated();
  // Settings, live and saved, and flash as before the run.
  void ExpectUntouched();

  // Starts an update and kills it with SIGKILL as soon as its factory step
  // has reached `unit`, whose user program step must keep it waiting.
  void KillUpdateAfterTheFactoryStep(SimUnit& unit);

  // The folder of the update record that the command writes.
  std::string recordFolder() const;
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

}  // namespace gw::test
