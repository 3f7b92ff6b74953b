/*
 * Takes the unit down and brings it back, and keeps its two files in step with the model. goDown()
 * only sets the time of return; the caller has to watch upAt() and then call comeBack() or
 * retryAt(). programming_ is ordered by finishing time: goDown() cuts the areas still in it, and
 * keptNow() reports them as invalid.
 */
#include "sim/unit/lifecycle.h"

#include <cstdio>

#include "sim/unit/flash_file.h"
#include "sim/unit/net_device.h"
#include "sim/unit/state_file.h"

namespace gw::sim::unit {

bool Lifecycle::powerOn(std::string& error) {
  return config_.netDevice.empty() ||
         netDeviceUp(config_.netDevice, model_.live().mac, error);
}

void Lifecycle::goDown(Clock::time_point now) {
  // A second call must not push the time of return further off.
  if (down_) return;
  for (const auto& [done, area] : programming_)
    if (done > now) model_.cutArea(area);
  programming_.clear();
  netDevice(false);
  down_ = true;
  upAt_ = now + std::chrono::milliseconds(
                    static_cast<long long>(rebootSeconds() * 1000.0));
}

void Lifecycle::comeBack() {
  down_ = false;
  // Comes before the interface goes up, because netDevice() takes the MAC from the live settings.
  model_.reboot();
  netDevice(true);
  faults_.rebooted();
}

double Lifecycle::rebootSeconds() {
  // The default maximum of -1 lands here, giving a fixed time.
  if (config_.rebootSecondsMax < config_.rebootSeconds)
    return config_.rebootSeconds;
  std::uniform_real_distribution<double> draw(config_.rebootSeconds,
                                              config_.rebootSecondsMax);
  return draw(random_);
}

void Lifecycle::netDevice(bool up) {
  if (config_.netDevice.empty()) return;
  std::string error;
  const bool done =
      up ? netDeviceUp(config_.netDevice, model_.live().mac, error)
         : netDeviceDown(config_.netDevice, error);
  if (!done)
    std::fprintf(stderr, "gateway-sim: cannot take %s %s: %s\n",
                 config_.netDevice.c_str(), up ? "up" : "down", error.c_str());
}

Kept Lifecycle::keptNow(Clock::time_point now) const {
  Kept kept = model_.kept();
  for (const auto& [done, area] : programming_) {
    if (done <= now) continue;
    kept.invalidAreas.insert(area);
    kept.areaCrcs.erase(area);
  }
  return kept;
}

void Lifecycle::publish(Clock::time_point now,
                        const std::function<std::string()>& more) {
  // Drops areas done at or before now, the same boundary keptNow() uses.
  programming_.erase(programming_.begin(), programming_.upper_bound(now));
  if (!config_.flashFile.empty()) {
    const std::string flash = flashText(keptNow(now));
    // lastFlash_ changes only after a successful write, so a failed one is tried again at the next
    // call.
    if (flash != lastFlash_ && writeFileAtomically(config_.flashFile, flash))
      lastFlash_ = flash;
  }
  if (config_.stateFile.empty()) return;
  const std::string text = stateText(model_) + more();
  if (text == lastState_) return;
  if (writeFileAtomically(config_.stateFile, text)) lastState_ = text;
}

}  // namespace gw::sim::unit
