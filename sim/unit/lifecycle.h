// The unit's life apart from the network: its power, its reboots and how
// long they keep it away, the flash areas it is programming and until
// when, its own Ethernet interface, and the files that show what it holds
// (the state file) and keep what survives a power cut (the flash file).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "sim/faults.h"
#include "sim/unit/unit_model.h"
#include "vxi11/proto/deadline.h"

namespace gw::sim::unit {

using Clock = vxi11::proto::Clock;

struct LifeConfig {
  double rebootSeconds = 2.0;
  // Above rebootSeconds: each reboot draws its time from between the two.
  double rebootSecondsMax = -1;
  std::string netDevice;  // the unit's own interface; empty: none
  std::string stateFile;
  std::string flashFile;
};

class Lifecycle {
 public:
  Lifecycle(UnitModel& model, FaultTable& faults, LifeConfig config)
      : model_(model), faults_(faults), config_(std::move(config)) {}

  // Powered on: its interface, if it has one, up with its MAC.
  bool powerOn(std::string& error);
  bool down() const { return down_; }
  // The unit goes off, rebooting or losing its power: areas still being
  // programmed are left half written, its interface goes off the link,
  // and it stays away for its reboot time.
  void goDown(Clock::time_point now);
  // When a unit that is down is due back.
  Clock::time_point upAt() const { return upAt_; }
  // It could not come back yet (its ports not free): try again at `when`.
  void retryAt(Clock::time_point when) { upAt_ = when; }
  // Back with what it saved, one reboot on, its interface up.
  void comeBack();

  // `area` is being programmed until `done`.
  void programming(int area, Clock::time_point done) {
    programming_.emplace(done, area);
  }
  // What the flash holds at `now`; an area still being programmed is half
  // written.
  Kept keptNow(Clock::time_point now) const;

  // Rewrites the state and flash files where they changed; what `more`
  // makes follows the unit's own lines in the state file.  It is called
  // only when there is a state file: the links and the bus it lists cost
  // more to write out than the calls that change them.
  void publish(Clock::time_point now, const std::function<std::string()>& more);

 private:
  double rebootSeconds();
  void netDevice(bool up);

  UnitModel& model_;
  FaultTable& faults_;
  LifeConfig config_;
  // Areas still being programmed, by the time they are done: a power cut
  // before then leaves them half written, whoever waits for the answer.
  std::multimap<Clock::time_point, int> programming_;
  std::minstd_rand random_{std::random_device{}()};
  bool down_ = false;
  Clock::time_point upAt_;
  std::string lastState_;
  std::string lastFlash_;
};

}  // namespace gw::sim::unit
