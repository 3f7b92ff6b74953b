#include "tests/lan/unit_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace gw::walk {
namespace {

pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    return -1;
  return pid;
}

std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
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

int RunCommand(const std::vector<std::string>& argv) {
  const pid_t pid = Spawn(argv);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeTempFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

UnitProcess::UnitProcess(std::string simPath, std::string ns,
                         std::string folder)
    : simPath_(std::move(simPath)), ns_(std::move(ns)),
      folder_(std::move(folder)) {}

UnitProcess::~UnitProcess() { stop(); }

bool UnitProcess::start(const std::vector<std::string>& options,
                        double deadlineSeconds) {
  stop();
  const std::string ready = folder_ + "/unit.ready";
  std::remove(ready.c_str());
  std::vector<std::string> argv;
  if (!ns_.empty()) argv = {"ip", "netns", "exec", ns_};
  argv.push_back(simPath_);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"--ready-file", ready, "--state-file",
                           folder_ + "/unit.state"});
  pid_ = Spawn(argv);
  if (pid_ < 0) return false;
  // Poll for the ready file; the unit writes it once it listens.
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(static_cast<int>(deadlineSeconds * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadKeyValues(ready).count("pid")) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void UnitProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::map<std::string, std::string> UnitProcess::state() const {
  return ReadKeyValues(folder_ + "/unit.state");
}

}  // namespace gw::walk
