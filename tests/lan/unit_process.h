// A simulated unit run as its own process, optionally inside a network
// namespace, and read back through its state file.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace gw::walk {

class UnitProcess {
 public:
  // `ns` empty: run on this host's loopback.  The options are gateway-sim's.
  UnitProcess(std::string simPath, std::string ns, std::string folder);
  ~UnitProcess();
  UnitProcess(const UnitProcess&) = delete;
  UnitProcess& operator=(const UnitProcess&) = delete;

  // Starts it and waits, with a deadline, until it listens.
  bool start(const std::vector<std::string>& options, double deadlineSeconds);
  void stop();

  // What the unit holds now.
  std::map<std::string, std::string> state() const;

 private:
  std::string simPath_;
  std::string ns_;
  std::string folder_;
  pid_t pid_ = -1;
};

// Runs a command to its end; its exit status, or -1.
int RunCommand(const std::vector<std::string>& argv);

// A fresh folder under the system's temporary folder.
std::string MakeTempFolder(const std::string& prefix);

}  // namespace gw::walk
