// What the unit writes for those who watch it: its ready file, its state
// file, its flash file and the messages it captures.
#include <unistd.h>

#include <cstdio>

#include "sim/flash_file.h"
#include "sim/server.h"
#include "sim/state_file.h"
#include "vxi11/proto/mac_text.h"

namespace gw::sim {

void Server::writeReadyFile() {
  if (options_.readyFile.empty()) return;
  // 111 is rpcbind's well-known port; the unit has no portmapper of its own in that mode.
  const int portmap = options_.useRpcbind ? 111 : ports_.portmap;
  writeFileAtomically(options_.readyFile,
                      "portmap_port=" + std::to_string(portmap) + "\n" +
                          "core_port=" + std::to_string(ports_.core) + "\n" +
                          "config_port=" + std::to_string(ports_.config) +
                          "\n" + "pid=" + std::to_string(::getpid()) + "\n");
}

std::string Server::announcement() const {
  const std::string portmap =
      options_.useRpcbind ? "111 (rpcbind)" : std::to_string(ports_.portmap);
  const Settings& unit = model_.live();
  return "gateway-sim: listening on " + options_.address +
         ", portmapper port " + portmap + ", core port " +
         std::to_string(ports_.core) + ", configuration port " +
         std::to_string(ports_.config) + "; serial " + unit.serial + ", MAC " +
         vxi11::proto::mac::format(unit.mac) + ", firmware " +
         model_.firmwareDate();
}

Kept Server::keptNow() const {
  Kept kept = model_.kept();
  const auto now = Clock::now();
  for (const auto& [done, area] : programming_) {
    // Finished entries can linger until deliverHeld() erases them, so the time is compared here
    // too. An area due at 5 s counts as half written at 4 s, but as programmed from 5 s on.
    if (done <= now) continue;
    kept.invalidAreas.insert(area);
    // A half-written area has no valid checksum to report.
    kept.areaCrcs.erase(area);
  }
  return kept;
}

void Server::publishState() {
  if (!options_.flashFile.empty()) {
    const std::string flash = flashText(keptNow());
    // The remembered text changes only after a successful write, so a failed one is tried again on
    // the next call, even if nothing has changed since.
    if (flash != lastFlash_ && writeFileAtomically(options_.flashFile, flash))
      lastFlash_ = flash;
  }
  if (options_.stateFile.empty()) return;
  const std::string text = stateText(model_, core_.openLinks());
  if (text == lastState_) return;
  if (writeFileAtomically(options_.stateFile, text)) lastState_ = text;
}

void Server::capture(const char* kind, const char* data, std::size_t size) {
  if (options_.captureDir.empty() || size == 0) return;
  char name[32];
  // One counter serves all kinds, so file names sort in the order messages were handled:
  // 000001-tcp-in, then 000002-tcp-out. Empty messages use no number, but a file that cannot be
  // opened leaves a gap.
  std::snprintf(name, sizeof name, "/%06llu-%s",
                static_cast<unsigned long long>(++captured_), kind);
  if (std::FILE* f = std::fopen((options_.captureDir + name).c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace gw::sim
