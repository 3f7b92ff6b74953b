// The simulated unit of every test layer: gateway-sim as a child process,
// either on this host's loopback with its own portmapper on a free port or
// inside a network namespace at a given address, with its ready and state
// files and its standard output in a folder of its own.
//
// A unit is meant to run until it is stopped and then to end with status 0
// on SIGTERM.  Anything else (it ends before it is ready, it ends or is
// killed while the test runs, it ends at stop with another status or not at
// all) is a fault of the unit, not of the test's client, and goes to the
// report: by default a failure of the running GoogleTest test.  A program
// without GoogleTest passes a report of its own and reads stop()'s answer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace gw::test {

// Where a simulated unit runs and listens.
struct SimPlace {
  // Empty: this host, its own portmapper on a free port.  Else the network
  // namespace it runs in (through `ip netns exec`), portmapper on 111.
  std::string netns;
  std::string address = "127.0.0.1";
};

// Adds a failure with `fault` to the running GoogleTest test.
void failTest(const std::string& fault);

class SimUnit {
 public:
  // Receives each fault of the unit's process, one sentence each.
  using Report = std::function<void(const std::string& fault)>;

  static constexpr std::chrono::seconds kStartLimit{10};
  static constexpr std::chrono::seconds kStopLimit{10};

  // gateway-sim of this build; empty when the build has none.
  static std::string program();

  // Starts the unit with `options` (gateway-sim's own) and waits, up to
  // kStartLimit, for its ready file; check ready().
  explicit SimUnit(std::vector<std::string> options = {}, SimPlace place = {},
                   Report report = failTest);
  // Stops the unit as stop() does.
  ~SimUnit();
  SimUnit(const SimUnit&) = delete;
  SimUnit& operator=(const SimUnit&) = delete;

  // Started, and not found ended since.
  bool ready() const { return ready_ && pid_ > 0; }
  std::uint16_t portmapPort() const { return portmapPort_; }
  std::uint16_t corePort() const { return corePort_; }
  std::uint16_t configPort() const { return configPort_; }
  // The abort channel's, which create_link also names.
  std::uint16_t abortPort() const { return abortPort_; }
  // The unit's process, as its ready file names it; -1 once it has ended.
  pid_t pid() const { return unitPid_; }

  // True while the unit runs; reports its end once if it has ended.
  bool running();
  // SIGTERM, and a wait of up to kStopLimit for its end; true when it ended
  // with status 0.  Reports any other end (or an earlier one), kills a unit
  // that does not end in time.
  bool stop();
  // Stops the unit and starts it again with these options; true when ready.
  bool restart(std::vector<std::string> options);

  // What the unit has written to its standard output (kept in its folder)
  // since it was last started.
  std::string output() const;

  // The state file's key=value lines (empty before the unit wrote it).
  std::map<std::string, std::string> state();
  // What the unit holds: the state file without the links open at the
  // moment, which a client that only reads leaves behind.
  std::map<std::string, std::string> heldState();
  // One value of the state file, "<missing>" when it has none.
  std::string stateValue(const std::string& key);
  // Polls the state file until `key` reads `value`; false at the deadline
  // or when the unit has ended.
  bool waitForState(const std::string& key, const std::string& value,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Removes the ready file, so that waitReadyAgain() sees the one that the
  // unit writes when it is back from a reboot.
  void forgetReady();
  // Polls for the ready file; false at the deadline or when the unit has
  // ended.
  bool waitReadyAgain(std::chrono::milliseconds limit);

  // The connect time-out that useFromLibrary sets.
  static constexpr int kLibraryConnectTimeoutMs = 1000;

  // Points the instrument library at this unit (its portmapper, discovery
  // asked by unicast) with a short I/O time-out.
  void useFromLibrary(int ioTimeoutMs = 800) const;

 private:
  void start();
  bool readReady();
  // Reports the end of the unit found by reap(), with what it means.
  void ended(int waitStatus, const std::string& when);
  void forgetProcess();
  // "gateway-sim (process N)", with the namespace where it runs in one.
  std::string who() const;

  std::vector<std::string> options_;
  SimPlace place_;
  Report report_;
  TempDir dir_{"gateway-sim-"};
  pid_t pid_ = -1;      // the child this object waits on
  pid_t unitPid_ = -1;  // the unit's own process, from its ready file
  bool ready_ = false;
  std::uint16_t portmapPort_ = 0, corePort_ = 0, configPort_ = 0,
                abortPort_ = 0;
};

}  // namespace gw::test
