/*
 * Runs gateway-sim as a child process and follows it through files in a folder of its own. start()
 * clears the old files, spawns the child and polls until the ready file holds a pid or the child
 * has ended; later calls read the state file. A child's end can be collected only once, so
 * whichever call reaps it must also drop pid_, through ended() or forgetProcess(). After that
 * running() and stop() return false without touching any process.
 */
#include "tests/support/sim_unit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/poll.h"
#include "tests/support/process.h"

namespace gw::test {
namespace {

// The key=value lines of a file; empty when it can't be read.
std::map<std::string, std::string> readKeyValues(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    // The first '=' splits the line, so "a=b=c" gives "a" the value "b=c"; a repeated key keeps
    // its last value.
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

int numberOr(const std::map<std::string, std::string>& values,
             const std::string& key, int fallback) {
  const auto it = values.find(key);
  if (it == values.end()) return fallback;
  try {
    // stoi throws on text that doesn't start with a number and on overflow, and both give the
    // fallback; "12x" still reads as 12.
    return std::stoi(it->second);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

void failTest(const std::string& fault) { ADD_FAILURE() << fault; }

std::string SimUnit::program() {
#ifdef GW_SIM_PATH
  return GW_SIM_PATH;
#else
  return {};
#endif
}

SimUnit::SimUnit(std::vector<std::string> options, SimPlace place,
                 Report report)
    : options_(std::move(options)),
      place_(std::move(place)),
      report_(std::move(report)) {
  start();
}

SimUnit::~SimUnit() { stop(); }

void SimUnit::start() {
  forgetProcess();
  // Cleared before anything can fail, so that a start that gives up doesn't leave the last run's
  // ports behind.
  portmapPort_ = corePort_ = configPort_ = abortPort_ = 0;
  const std::string path = program();
  if (path.empty()) {
    report_("no gateway-sim in this build");
    return;
  }
  if (dir_.path().empty()) {
    report_("no folder for gateway-sim's ready and state files");
    return;
  }
  // A restart must not take the last run's files for the new unit's.
  std::error_code ignored;
  std::filesystem::remove(dir_.file("ready"), ignored);
  std::filesystem::remove(dir_.file("state"), ignored);

  std::vector<std::string> argv;
  // `ip netns exec` execs the unit in its own place, so the child waited on
  // is the unit itself (checked against the ready file below).
  if (!place_.netns.empty()) argv = {"ip", "netns", "exec", place_.netns};
  argv.insert(argv.end(),
              {path, "--address", place_.address, "--ready-file",
               dir_.file("ready"), "--state-file", dir_.file("state")});
  if (place_.netns.empty()) argv.insert(argv.end(), {"--portmap-port", "0"});
  argv.insert(argv.end(), options_.begin(), options_.end());
  pid_ = spawn(argv, dir_.file("stdout"));
  if (pid_ < 0) {
    report_(argv[0] + " could not be started");
    return;
  }
  std::optional<int> end;
  const bool up = pollUntil(
      [&] {
        // Reaping comes before the look at the ready file, so a unit that wrote the file and then
        // ended counts as ended, not as up.
        end = reap(pid_);
        return end.has_value() || readReady();
      },
      kStartLimit);
  if (end) {
    ended(*end, "before it was ready");
    return;
  }
  if (!up) {
    report_(who() + " was not ready within " +
            std::to_string(kStartLimit.count()) + " s");
    // The child has not been reaped yet, so it must still be ended here; ready_ stays false.
    stop();
    return;
  }
  if (unitPid_ != pid_) {
    report_(who() + " runs the unit as process " + std::to_string(unitPid_) +
            ", which is not the child waited on here: its end would go "
            "unseen");
  }
  ready_ = true;
}

bool SimUnit::readReady() {
  const auto values = readKeyValues(dir_.file("ready"));
  // The unit writes the file whole (pid last) once it listens.
  if (values.count("pid") == 0) return false;
  unitPid_ = numberOr(values, "pid", -1);
  portmapPort_ =
      static_cast<std::uint16_t>(numberOr(values, "portmap_port", 0));
  corePort_ = static_cast<std::uint16_t>(numberOr(values, "core_port", 0));
  configPort_ = static_cast<std::uint16_t>(numberOr(values, "config_port", 0));
  abortPort_ = static_cast<std::uint16_t>(numberOr(values, "abort_port", 0));
  return true;
}

std::string SimUnit::who() const {
  std::string text = "gateway-sim (process " + std::to_string(pid_);
  if (!place_.netns.empty()) text += ", namespace " + place_.netns;
  return text + ")";
}

void SimUnit::ended(int waitStatus, const std::string& when) {
  // The report comes first because who() names pid_, which forgetProcess() sets to -1.
  report_(who() + " " + describeEnd(waitStatus) + " " + when);
  forgetProcess();
}

void SimUnit::forgetProcess() {
  pid_ = unitPid_ = -1;
  ready_ = false;
}

bool SimUnit::running() {
  if (pid_ <= 0) return false;
  // This look reaps the child if it has ended, so ended() reports it here and later calls stop at
  // the pid_ check above.
  if (const auto end = reap(pid_)) {
    ended(*end, "before the test stopped it");
    return false;
  }
  return true;
}

bool SimUnit::stop() {
  // A unit that ended earlier is reported by running() and makes this false, even if its status
  // was 0. It also makes a second stop(), such as the destructor's, do nothing.
  if (!running()) return false;
  ::kill(pid_, SIGTERM);
  std::optional<int> end;
  if (!pollUntil(
          [&] {
            end = reap(pid_);
            return end.has_value();
          },
          kStopLimit)) {
    ::kill(pid_, SIGKILL);
    // The last reap() found the child still unreaped, so pid_ still names it. SIGKILL can't be
    // caught, which is why this wait has no limit of its own.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    report_(who() + " did not end within " +
            std::to_string(kStopLimit.count()) +
            " s of SIGTERM and was killed");
    forgetProcess();
    return false;
  }
  // An exit with status 1 arrives as wait status 256 and fails the second test; the -1 that reap()
  // gives for a failed wait fails the first.
  const bool clean = WIFEXITED(*end) && WEXITSTATUS(*end) == 0;
  if (clean) {
    forgetProcess();
  } else {
    ended(*end,
          "by the time it was stopped; a stopped unit ends with status 0");
  }
  return clean;
}

bool SimUnit::restart(std::vector<std::string> options) {
  // The answer is not needed, as a bad end has already gone to the report; the new unit starts
  // either way.
  stop();
  options_ = std::move(options);
  start();
  return ready();
}

std::string SimUnit::output() const {
  std::ostringstream text;
  text << std::ifstream(dir_.file("stdout")).rdbuf();
  return text.str();
}

std::map<std::string, std::string> SimUnit::state() {
  // Called for its report, not its answer: a unit that has ended is noticed here, and the state
  // file it left is still read.
  running();
  return readKeyValues(dir_.file("state"));
}

std::map<std::string, std::string> SimUnit::heldState() {
  auto values = state();
  values.erase("links");
  return values;
}

std::string SimUnit::stateValue(const std::string& key) {
  const auto values = state();
  const auto it = values.find(key);
  return it == values.end() ? std::string("<missing>") : it->second;
}

bool SimUnit::waitForState(const std::string& key, const std::string& value,
                           std::chrono::milliseconds limit) {
  bool reached = false;
  pollUntil(
      [&] {
        // True only ends the polling early; reached stays false, so the caller still learns that
        // the value never came.
        if (!running()) return true;
        const auto values = readKeyValues(dir_.file("state"));
        const auto it = values.find(key);
        reached = it != values.end() && it->second == value;
        return reached;
      },
      limit);
  return reached;
}

void SimUnit::forgetReady() {
  std::error_code ignored;
  // A file left in place would satisfy the first look of waitReadyAgain(), before the unit had
  // gone down at all.
  std::filesystem::remove(dir_.file("ready"), ignored);
}

bool SimUnit::waitReadyAgain(std::chrono::milliseconds limit) {
  bool again = false;
  pollUntil(
      [&] {
        if (!running()) return true;
        // Reading the file also takes over the pid and ports in it, so the accessors follow the
        // unit if these changed.
        again = readReady();
        return again;
      },
      limit);
  return again;
}

}  // namespace gw::test
