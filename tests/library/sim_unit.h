// A gateway-sim child process on loopback for the library's tests: started
// with its own portmapper on a free port, a ready file and a state file,
// stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace gw::testing {

// Path of the simulated unit, or empty when the build has none.
std::string simPath();

// Polls `done` until it is true or `limit` has passed; true when done.
bool pollUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit);

// A fresh folder under the system's temporary folder, removed by the
// destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class SimUnit {
 public:
  // Starts the unit with `extra` options added; check started().
  explicit SimUnit(const std::vector<std::string>& extra = {});
  ~SimUnit();
  SimUnit(const SimUnit&) = delete;
  SimUnit& operator=(const SimUnit&) = delete;

  bool started() const { return portmapPort_ != 0; }
  const std::string& startError() const { return error_; }
  int portmapPort() const { return portmapPort_; }

  // The state file's key=value lines.
  std::map<std::string, std::string> state() const;
  std::string stateValue(const std::string& key) const;

  // Waits for the ready file to be written again (after a reboot).
  bool waitReadyAgain(std::chrono::milliseconds limit);
  void forgetReady();

  // Points the library at this unit with a short I/O time-out.
  void useFromLibrary(int ioTimeoutMs = 800) const;

 private:
  bool readReady();

  TempDir dir_;
  pid_t pid_ = -1;
  int portmapPort_ = 0;
  std::string error_;
};

}  // namespace gw::testing
