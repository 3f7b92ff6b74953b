// The unit's power: a reboot or a power cut takes it off the network, and
// it comes back after its boot time on new ports.
#include <cstdio>

#include "sim/net_device.h"
#include "sim/server.h"

namespace gw::sim {

void Server::goDown() {
  if (down_) return;
  const auto now = Clock::now();
  for (const auto& [done, area] : programming_)
    if (done > now) model_.cutArea(area);
  programming_.clear();
  netDevice(false);
  connections_.clear();
  held_.clear();
  closeListeners();
  unregisterRpcbind();
  core_.clear();
  down_ = true;
  upAt_ = Clock::now() + std::chrono::milliseconds(
                             static_cast<long long>(rebootSeconds() * 1000.0));
}

void Server::netDevice(bool up) {
  if (options_.netDevice.empty()) return;
  std::string error;
  const bool done =
      up ? netDeviceUp(options_.netDevice, model_.live().mac, error)
         : netDeviceDown(options_.netDevice, error);
  if (!done)
    std::fprintf(stderr, "gateway-sim: cannot take %s %s: %s\n",
                 options_.netDevice.c_str(), up ? "up" : "down", error.c_str());
}

double Server::rebootSeconds() {
  if (options_.rebootSecondsMax < options_.rebootSeconds)
    return options_.rebootSeconds;
  std::uniform_real_distribution<double> draw(options_.rebootSeconds,
                                              options_.rebootSecondsMax);
  return draw(random_);
}

void Server::comeBack() {
  // A unit back from a reboot listens on new ports, unless told its ports:
  // a client must ask the portmapper again.
  const std::uint16_t coreBefore = ports_.core, configBefore = ports_.config;
  std::string error;
  for (int attempt = 0;; ++attempt) {
    if (options_.corePort == 0) ports_.core = 0;
    if (options_.configPort == 0) ports_.config = 0;
    if (!openListeners(error)) {
      // The old ports are not free yet; try again shortly.
      upAt_ = Clock::now() + std::chrono::milliseconds(100);
      return;
    }
    const bool same =
        (options_.corePort == 0 && ports_.core == coreBefore) ||
        (options_.configPort == 0 && ports_.config == configBefore);
    if (!same || attempt == 10) break;
    closeListeners();
  }
  down_ = false;
  model_.reboot();
  netDevice(true);
  faults_.rebooted();
  registerRpcbind();
  publishState();
  writeReadyFile();
}

}  // namespace gw::sim
