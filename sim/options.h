// gateway-sim's command line: one table of options that both reads argv
// and writes --help, so neither can miss what the other knows.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bus/instrument.h"
#include "sim/faults.h"
#include "sim/services/link_table.h"
#include "sim/unit/settings.h"

namespace gw::sim {

struct Options {
  // Loopback unless told otherwise: started by hand, it is no unit on the
  // LAN.
  std::string address = "127.0.0.1";
  int portmapPort = 111;  // 0 = pick free ports
  int corePort = 0;       // 0 = pick a free port
  int configPort = 0;
  bool useRpcbind = false;
  unit::UnitConfig unit;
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
  // The bus behind the gateway, and the gateway's own address on it.
  std::vector<bus::InstrumentConfig> instruments;
  int busAddress = 0;
  // Links the core channel holds at once, over all connections.
  int maxLinks = services::LinkTable::kDefaultMaxLinks;
  bool help = false;
  bool version = false;
};

// One option: its name, what its value is called (empty for a flag), its
// lines of --help, and what it does to the options (false: a bad value;
// `why` may then say more).
struct OptionRow {
  std::string_view name;
  std::string_view value;
  std::string_view help;
  bool (*apply)(Options& options, const std::string& value, std::string& why);
};

std::span<const OptionRow> optionTable();

// The options of argv; on a bad option, false and a message in `error`.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

// --help, from the table.
std::string usageText();

}  // namespace gw::sim
