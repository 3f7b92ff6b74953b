// gateway-sim's command line.
#pragma once

#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/settings.h"

namespace gw::sim {

struct Options {
  // Loopback unless told otherwise: started by hand, it is no unit on the
  // LAN.
  std::string address = "127.0.0.1";
  int portmapPort = 111;  // 0 = pick free ports
  int corePort = 0;       // 0 = pick a free port
  int configPort = 0;
  bool useRpcbind = false;
  UnitConfig unit;
  double rebootSeconds = 2.0;
  // With --boot-seconds MIN-MAX, each reboot draws its time from this
  // range; else it is rebootSeconds.
  double rebootSecondsMax = -1;
  std::string stateFile;
  std::string flashFile;
  std::string netDevice;
  std::string readyFile;
  std::string captureDir;
  std::vector<Fault> faults;
  bool help = false;
  bool version = false;
};

// The options of argv; on a bad option, false and a message in `error`.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

std::string usageText();

}  // namespace gw::sim
