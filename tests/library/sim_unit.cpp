/*
 * Runs a simulated gateway as a child process and learns about it through files in a temporary
 * folder. The constructor spawns the child and polls for a ready file that gives the portmapper
 * port; a port other than 0 is the sign of a good start and is what the library is later pointed
 * at. State is read afresh from its file at each call. To wait out a reboot, call forgetReady
 * before it and waitReadyAgain after it, or the old ready file ends the wait at once.
 */
#include "tests/library/sim_unit.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"
#include "vxi11/vxi11.h"

namespace gw::testing {

std::string simPath() {
#ifdef GW_SIM_PATH
  return GW_SIM_PATH;
#else
  return {};
#endif
}

bool pollUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  return testsupport::PollUntil(done, limit);
}

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string. On failure
  // path_ stays empty, and the destructor then removes nothing.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vxi11-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code, remove_all reports a file system error without throwing, which a
  // destructor must not do.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

using testsupport::ReadKeyValues;

SimUnit::SimUnit(const std::vector<std::string>& extra) {
  const std::string path = simPath();
  if (path.empty()) {
    error_ = "no gateway-sim in this build";
    return;
  }
  std::vector<std::string> args = {path,
                                   "--address",
                                   "127.0.0.1",
                                   "--portmap-port",
                                   "0",
                                   "--ready-file",
                                   dir_.file("ready"),
                                   "--state-file",
                                   dir_.file("state")};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = testsupport::Spawn(args);
  if (pid_ < 0) {
    error_ = "gateway-sim could not be started";
    return;
  }
  // A child that exits also ends the poll with true, to save waiting out the ten seconds; the port
  // still at 0 and error_ tell that case from success.
  const bool ready = pollUntil(
      [this] {
        int status = 0;
        // A match means the child has been reaped, so its number may be reused and pid_ must not
        // keep it.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          error_ = "gateway-sim exited at start";
          return true;
        }
        return readReady();
      },
      std::chrono::seconds(10));
  if (!ready) error_ = "gateway-sim did not get ready in time";
}

SimUnit::~SimUnit() { testsupport::Stop(pid_); }

bool SimUnit::readReady() {
  const auto values = ReadKeyValues(dir_.file("ready"));
  const auto it = values.find("portmap_port");
  // A file that lacks either key counts as not ready yet, and polling goes on.
  if (it == values.end() || values.count("pid") == 0) return false;
  portmapPort_ = std::atoi(it->second.c_str());
  return portmapPort_ != 0;
}

void SimUnit::forgetReady() {
  std::error_code ignored;
  std::filesystem::remove(dir_.file("ready"), ignored);
}

bool SimUnit::waitReadyAgain(std::chrono::milliseconds limit) {
  return pollUntil([this] { return readReady(); }, limit);
}

std::map<std::string, std::string> SimUnit::state() const {
  return ReadKeyValues(dir_.file("state"));
}

std::string SimUnit::stateValue(const std::string& key) const {
  const auto values = state();
  const auto it = values.find(key);
  return it == values.end() ? std::string("<missing>") : it->second;
}

void SimUnit::useFromLibrary(int ioTimeoutMs) const {
  vxi11_test_options options{};
  options.portmapper_port = static_cast<uint16_t>(portmapPort_);
  options.discovery_ms = 300;
  options.io_timeout_ms = ioTimeoutMs;
  options.connect_timeout_ms = 1000;
  options.discovery_target = "127.0.0.1";
  vxi11_set_test_options(&options);
}

}  // namespace gw::testing
