#include "sim_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace gw::sim::test {
namespace {

std::map<std::string, std::string> readKeyValues(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

SimProcess::SimProcess(const std::vector<std::string>& extraArgs) {
  char pattern[] = "/tmp/gateway-sim-test.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  std::vector<std::string> args = {
      GATEWAY_SIM_PATH, "--address",     "127.0.0.1",    "--portmap-port", "0",
      "--ready-file",   dir_ + "/ready", "--state-file", dir_ + "/state"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) !=
      0) {
    pid_ = -1;
    return;
  }
  const std::string readyPath = dir_ + "/ready";
  ready_ = waitUntil(
      [&] {
        const auto kv = readKeyValues(readyPath);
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
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // SIGTERM ends the unit cleanly (a sanitizer report would not).
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "gateway-sim ended with status " << status;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::map<std::string, std::string> SimProcess::state() const {
  return readKeyValues(dir_ + "/state");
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
