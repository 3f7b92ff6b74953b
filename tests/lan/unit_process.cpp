/*
 * Runs the simulated unit as a child process and follows it through two files in its folder: a
 * ready file that shows it is listening, and a state file that is read afresh at each state()
 * call. pid_ is the child's process id, or -1 when there is none to stop. start() ends an earlier
 * child first, and the destructor ends the last one.
 */
#include "tests/lan/unit_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/process.h"

namespace gw::walk {

using testsupport::ReadKeyValues;

int RunCommand(const std::vector<std::string>& argv) {
  const pid_t pid = testsupport::Spawn(argv);
  if (pid < 0) return -1;
  int status = 0;
  // Blocks with no deadline until the command ends. A command ended by a signal gives -1, like one
  // that could not be started.
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeTempFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp() replaces the six X's in place, so pattern then holds the real path. An empty result
  // means that no folder was made.
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

UnitProcess::UnitProcess(std::string simPath, std::string ns,
                         std::string folder)
    : simPath_(std::move(simPath)),
      ns_(std::move(ns)),
      folder_(std::move(folder)) {}

UnitProcess::~UnitProcess() { stop(); }

bool UnitProcess::start(const std::vector<std::string>& options,
                        double deadlineSeconds) {
  stop();
  const std::string ready = folder_ + "/unit.ready";
  // A ready file left by an earlier run would make the new unit look as if it were listening
  // already.
  std::remove(ready.c_str());
  std::vector<std::string> argv;
  if (!ns_.empty()) argv = {"ip", "netns", "exec", ns_};
  argv.push_back(simPath_);
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(),
              {"--ready-file", ready, "--state-file", folder_ + "/unit.state"});
  pid_ = testsupport::Spawn(argv);
  if (pid_ < 0) return false;
  // The unit writes the ready file once it listens.
  bool exited = false;
  const bool listening = testsupport::PollUntil(
      [&] {
        int status = 0;
        // WNOHANG keeps the poll from blocking. An exit also ends the wait, so a unit that fails
        // at its start doesn't use up the deadline.
        exited = waitpid(pid_, &status, WNOHANG) == pid_;
        return exited || ReadKeyValues(ready).count("pid") > 0;
      },
      std::chrono::milliseconds(static_cast<int>(deadlineSeconds * 1000)));
  // The child has been reaped here, so its id may be reused and stop() must not signal it. At a
  // time-out pid_ is kept, and the next stop() ends the unit.
  if (exited) pid_ = -1;
  return listening && !exited;
}

void UnitProcess::stop() {
  testsupport::Stop(pid_);
  pid_ = -1;
}

std::map<std::string, std::string> UnitProcess::state() const {
  return ReadKeyValues(folder_ + "/unit.state");
}

}  // namespace gw::walk
