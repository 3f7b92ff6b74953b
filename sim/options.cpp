#include "sim/options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "vxi11/proto/mac_text.h"

namespace gw::sim {
namespace {

bool toPort(const std::string& text, int& port) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 65535) return false;
  port = static_cast<int>(v);
  return true;
}

bool sixDigits(const std::string& text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
           return c >= '0' && c <= '9';
         });
}

}  // namespace

std::string usageText() {
  return R"(Usage: gateway-sim [OPTION]...
A simulated model-5246 LAN gateway: portmapper, VXI-11 core channel and
configuration service over ONC RPC.

  --address A            address it listens on (default 127.0.0.1); on
                         any other than a loopback address its portmapper
                         also takes UDP broadcasts on every interface
  --portmap-port N       own portmapper on UDP and TCP (default 111;
                         0 = pick free ports)
  --core-port N          core channel TCP port (default 0 = pick a free one)
  --config-port N        configuration service TCP port (default 0)
  --use-rpcbind          register with the system's rpcbind instead of
                         serving a portmapper
  --serial S             serial number (default 1234567)
  --mac hh:hh:hh         the unit's own MAC bytes (default 0A:1B:2C)
  --revision R           firmware revision (default 00.02)
  --firmware-date yymmdd firmware date (default 100312)
  --lock 0|1             calibration lock (default 0)
  --user-idn TEXT        user identity (default: never set)
  --cal-date TEXT        calibration date (default 2009-05-01)
  --interface-name N     name of instrument interface 0 (default inst0)
  --reboot-seconds S     time a reboot keeps the unit away (default 2)
  --program-ms-per-mib N erasing and programming flash takes N ms per MiB:
                         the step that ends a flash (or web page) transfer
                         answers once it is done, and a power cut before
                         then leaves the area half written (default 0)
  --boot-seconds MIN-MAX each reboot keeps the unit away for a time drawn
                         between MIN and MAX seconds
  --state-file PATH      the unit's state as key=value lines, rewritten
                         after every change
  --flash-file PATH      what the unit keeps in flash (saved settings,
                         firmware date, areas, web pages), rewritten after
                         every change: started again with the same file,
                         it comes back as the same unit, as after a power
                         cut (the options that set up a unit then count
                         only when the file does not exist yet)
  --ready-file PATH      written once listening and after each reboot:
                         portmap_port, core_port, config_port, pid
  --net-device DEV       the unit's own Ethernet interface (in a network
                         namespace of its own): a reboot takes it off the
                         link, and it comes back with the hardware address
                         02:52:46 and the unit's three MAC bytes (needs
                         CAP_NET_ADMIN)
  --capture-dir DIR      writes every RPC message received and sent into
                         DIR, one file each (NNNNNN-tcp-in, -tcp-out,
                         -udp-in, -udp-out): the seeds of the fuzz corpus
  --fault FAULT          repeatable; FAULT = OP[@QUAL]=KIND[,once][,boot=N]
      OP: create_link device_write device_read docmd destroy_link
          interface_name mac_read mac_write flash_begin flash_chunk
          flash_end web_begin web_page web_chunk web_end commit reboot
          portmap, or cmd (QUAL = command word, e.g. cmd@DIAG:SN);
          flash_* take QUAL = area (flash_end@100)
      KIND: status=N   the operation answers status N (portmap: GETPORT
                       answers port N)
            noanswer   never replies
            drop       closes the connection instead of replying
            malformed  a reply that does not decode
            slow=MS    replies after MS milliseconds
            powercut   (flash_* and web_* only) the unit loses power as the
                       request arrives: no reply, the step is not done
                       (flash_end: the area is left half programmed, its
                       state "invalid"), and the unit comes back as after a
                       reboot, with what was saved
      A status fault or a power cut stops the operation; with the other
      kinds it is carried out and only its reply is withheld, cut or
      delayed.  ",once" makes the fault happen once; else it happens every
      time.  ",boot=N" arms it only once the unit is back from N reboots
      (a power cut counts as one), e.g. mac_write=status=110,once,boot=1
      fails the identity restore on the link after an update's first
      reboot.
  --help                 this text
  --version              the version

SIGTERM or SIGINT end it cleanly.  SIGUSR1 cuts its power at that instant:
it drops off the network and comes back after --reboot-seconds with what
it had saved and its flash areas as programmed so far.  SIGUSR2 drops every
open connection at once, as a cable glitch does: the unit stays up, keeps
all it holds (a transfer under way ends with its connection) and answers
new connections.
)";
}

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  Options out;
  out.unit.settings.serial = "1234567";
  out.unit.settings.revision = "00.02";
  out.unit.settings.mac = {0x0A, 0x1B, 0x2C};
  out.unit.settings.calDate = "2009-05-01";
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      out.help = true;
      continue;
    }
    if (name == "--version") {
      out.version = true;
      continue;
    }
    if (name == "--use-rpcbind") {
      out.useRpcbind = true;
      continue;
    }
    static const std::set<std::string> kWithValue = {
        "--address",        "--portmap-port",  "--core-port",
        "--config-port",    "--serial",        "--mac",
        "--revision",       "--firmware-date", "--lock",
        "--user-idn",       "--cal-date",      "--interface-name",
        "--reboot-seconds", "--boot-seconds",  "--program-ms-per-mib",
        "--state-file",     "--flash-file",    "--ready-file",
        "--capture-dir",    "--net-device",    "--fault"};
    if (kWithValue.count(name) == 0) {
      error =
          (name.rfind("-", 0) == 0 ? "unknown option " : "unknown argument ") +
          name;
      return false;
    }
    if (i + 1 >= argc) {
      error = name + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    Settings& s = out.unit.settings;
    bool ok = true;
    if (name == "--address") {
      in_addr addr{};
      ok = inet_pton(AF_INET, value.c_str(), &addr) == 1;
      out.address = value;
    } else if (name == "--portmap-port") {
      ok = toPort(value, out.portmapPort);
    } else if (name == "--core-port") {
      ok = toPort(value, out.corePort);
    } else if (name == "--config-port") {
      ok = toPort(value, out.configPort);
    } else if (name == "--serial") {
      s.serial = value;
    } else if (name == "--mac") {
      ok = value.size() == vxi11::proto::mac::kTextLength &&
           vxi11::proto::mac::parse(value.data(), value.size(), s.mac);
    } else if (name == "--revision") {
      s.revision = value;
    } else if (name == "--firmware-date") {
      ok = sixDigits(value);
      out.unit.firmwareDate = value;
    } else if (name == "--lock") {
      ok = value == "0" || value == "1";
      s.lock = value == "1";
    } else if (name == "--user-idn") {
      s.userIdnSet = true;
      s.userIdn = value;
    } else if (name == "--cal-date") {
      s.calDate = value;
    } else if (name == "--interface-name") {
      ok = !value.empty() && value.size() < 64;
      out.unit.interfaceName = value;
    } else if (name == "--reboot-seconds") {
      char* end = nullptr;
      out.rebootSeconds = std::strtod(value.c_str(), &end);
      ok = !value.empty() && *end == '\0' && out.rebootSeconds >= 0 &&
           out.rebootSeconds <= 3600;
    } else if (name == "--program-ms-per-mib") {
      char* end = nullptr;
      const long v = std::strtol(value.c_str(), &end, 10);
      ok = !value.empty() && *end == '\0' && v >= 0 && v <= 600000;
      out.unit.programMsPerMiB = static_cast<int>(v);
    } else if (name == "--boot-seconds") {
      char* end = nullptr;
      out.rebootSeconds = std::strtod(value.c_str(), &end);
      ok = end != value.c_str() && *end == '-';
      if (ok) {
        const char* max = end + 1;
        out.rebootSecondsMax = std::strtod(max, &end);
        ok = end != max && *end == '\0' && out.rebootSeconds >= 0 &&
             out.rebootSecondsMax >= out.rebootSeconds &&
             out.rebootSecondsMax <= 3600;
      }
    } else if (name == "--net-device") {
      ok = !value.empty() && value.size() < 16;
      out.netDevice = value;
    } else if (name == "--flash-file") {
      ok = !value.empty();
      out.flashFile = value;
    } else if (name == "--state-file") {
      out.stateFile = value;
    } else if (name == "--ready-file") {
      out.readyFile = value;
    } else if (name == "--capture-dir") {
      out.captureDir = value;
    } else if (name == "--fault") {
      const auto f = parseFault(value);
      ok = f.has_value();
      if (f) out.faults.push_back(*f);
    } else {
      error = "unknown option " + name;
      return false;
    }
    if (!ok) {
      error = "bad value for " + name + ": " + value;
      return false;
    }
  }
  o = out;
  return true;
}

}  // namespace gw::sim
