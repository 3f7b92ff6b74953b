/*
 * Starts gateway-sim in a temporary directory of its own and learns its ports by polling the ready
 * file it writes there. Later state queries read the state file beside it afresh each time. The
 * destructor stops the process before it removes the directory, since the child may still write to
 * it.
 */
#include "sim_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/process.h"

namespace gw::sim::test {

using testsupport::ReadKeyValues;

bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline) {
  return testsupport::PollUntil(condition, deadline);
}

SimProcess::SimProcess(const std::vector<std::string>& extraArgs) {
  // A writable array, because `mkdtemp` puts the chosen name in place of the Xs.
  char pattern[] = "/tmp/gateway-sim-test.XXXXXX";
  // Leaves `ready_` false, which callers must check before using a port.
  if (::mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  std::vector<std::string> args = {
      GATEWAY_SIM_PATH, "--address",     "127.0.0.1",    "--portmap-port", "0",
      "--ready-file",   dir_ + "/ready", "--state-file", dir_ + "/state"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  pid_ = testsupport::Spawn(args);
  if (pid_ < 0) return;
  const std::string readyPath = dir_ + "/ready";
  ready_ = waitUntil(
      [&] {
        const auto kv = ReadKeyValues(readyPath);
        // A file that is absent or has no `pid` yet counts as not ready, and the poll goes on.
        if (!kv.count("pid")) return false;
        portmapPort_ =
            static_cast<std::uint16_t>(std::stoi(kv.at("portmap_port")));
        corePort_ = static_cast<std::uint16_t>(std::stoi(kv.at("core_port")));
        configPort_ =
            static_cast<std::uint16_t>(std::stoi(kv.at("config_port")));
        return true;
      },
      std::chrono::seconds(10));
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    const int status = testsupport::Stop(pid_, std::chrono::seconds(10));
    // SIGTERM ends the unit cleanly (a sanitizer report would not).
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "gateway-sim ended with status " << status;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    // The overload with an error code, so that a failed removal does not throw out of the
    // destructor.
    std::filesystem::remove_all(dir_, ec);
  }
}

std::map<std::string, std::string> SimProcess::state() const {
  return ReadKeyValues(dir_ + "/state");
}

bool SimProcess::waitForState(const std::string& key, const std::string& value,
                              std::chrono::milliseconds deadline) const {
  return waitUntil(
      [&] {
        const auto kv = state();
        auto it = kv.find(key);
        return it != kv.end() && it->second == value;
      },
      deadline);
}

}  // namespace gw::sim::test
