// gateway-sim started as a child process on loopback, free ports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace gw::sim::test {

class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& extraArgs = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool ready() const { return ready_; }
  std::uint16_t portmapPort() const { return portmapPort_; }
  std::uint16_t corePort() const { return corePort_; }
  std::uint16_t configPort() const { return configPort_; }

  // The state file's key=value lines.
  std::map<std::string, std::string> state() const;
  // Polls the state file until `key` reads `value` or the deadline passes.
  bool waitForState(
      const std::string& key, const std::string& value,
      std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::uint16_t portmapPort_ = 0, corePort_ = 0, configPort_ = 0;
};

// Polls `condition` every few milliseconds until it holds or the deadline
// passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline);

}  // namespace gw::sim::test
