/*
 * Turns argv into Options and prints the help from the same table, kOptions, whose rows pair an
 * option's texts with a captureless lambda that stores its value and says whether it is good.
 * parseOptions() looks up each option with optionNamed(), fetches a value when the row names one,
 * and runs the lambda on a fresh Options; the caller's object changes only after the last argument
 * and the bus check have passed. Lambdas may therefore store a value before they judge it.
 * usageText() walks the same rows in order and slips in faultDetails() after the --fault row.
 */
#include "sim/options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>

#include "sim/bus/bus_config.h"
#include "vxi11/proto/mac_text.h"

namespace gw::sim {
namespace {

// Reads a whole decimal number from 0 to 65535, and leaves `port` alone on failure.
bool toPort(const std::string& text, int& port) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // An empty text needs its own test, since strtol() then leaves `end` at the terminator just as
  // after a full number. `*end` rejects trailing text as in 80x, and a number too big for a long
  // comes back as LONG_MAX or LONG_MIN, which the range turns away.
  if (text.empty() || *end != '\0' || v < 0 || v > 65535) return false;
  port = static_cast<int>(v);
  return true;
}

// Checks the form only, not the calendar: 101399 passes although there is no month 13.
bool sixDigits(const std::string& text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
           return c >= '0' && c <= '9';
         });
}

// Stores the parsed number even when it returns false. The range also turns away nan, which fails
// both comparisons, and inf, which is above 3600; fractions such as 0.5 are fine.
bool toSeconds(const std::string& text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && seconds >= 0 && seconds <= 3600;
}

// The operations a fault names, from the fault table itself, wrapped as
// --help shows them.
std::string faultDetails() {
  // `column` tracks the width of the current line. It starts at 9, the length of this label, and
  // continuation lines are indented by 9 blanks too, so the names line up.
  std::string out = "      OP:";
  std::size_t column = out.size();
  for (const FaultOpInfo& info : faultOps()) {
    // Left out of the list because the text after the loop introduces cmd together with its
    // qualifier.
    if (info.op == FaultOp::Cmd) continue;
    // The two ones stand for the blank before the name and the comma that follows the last one. At
    // column 70 a name of 4 characters gives 76 and stays; one of 5 gives 77 and moves to the next
    // line.
    if (column + 1 + info.name.size() + 1 > 76) {
      out += "\n         ";
      column = 9;
    }
    out += " ";
    out += info.name;
    column += 1 + info.name.size();
  }
  out +=
      ",\n          or cmd (QUAL = command word of the unit's own device, "
      "e.g.\n"
      "          cmd@DIAG:SN);\n";
  out += R"(          flash_* take QUAL = area (flash_end@100)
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
      intr_srq is the service request the unit sends on an interrupt
      channel, a call it makes: noanswer leaves it unsent, drop ends the
      channel instead, malformed sends a call that does not decode, slow
      sends it (and those behind it) MS later; it takes no status.
      A status fault or a power cut stops the operation; with the other
      kinds it is carried out and only its reply is withheld, cut or
      delayed.  ",once" makes the fault happen once; else it happens every
      time.  ",boot=N" arms it only once the unit is back from N reboots
      (a power cut counts as one), e.g. mac_write=status=110,once,boot=1
      fails the identity restore on the link after an update's first
      reboot.  ",skip=N" lets N operations it matches go by first, e.g.
      cmd@CAL:LOCK=status=5,once,skip=1 fails the second CAL:LOCK command.
)";
  return out;
}

using Why = std::string;

// Every option, in the order --help lists them.
const OptionRow kOptions[] = {
    {"--address", "A",
     "address it listens on (default 127.0.0.1); on\n"
     "any other than a loopback address its portmapper\n"
     "also takes UDP broadcasts on every interface",
     [](Options& o, const std::string& v, Why&) {
       in_addr addr{};
       o.address = v;
       // inet_pton() takes dotted IPv4 only, so a host name such as localhost is refused. The text
       // is what is kept; `addr` serves the check alone.
       return inet_pton(AF_INET, v.c_str(), &addr) == 1;
     }},
    {"--portmap-port", "N",
     "own portmapper on UDP and TCP (default 111;\n"
     "0 = pick free ports)",
     [](Options& o, const std::string& v, Why&) {
       return toPort(v, o.portmapPort);
     }},
    {"--core-port", "N", "core channel TCP port (default 0 = pick a free one)",
     [](Options& o, const std::string& v, Why&) {
       return toPort(v, o.corePort);
     }},
    {"--config-port", "N", "configuration service TCP port (default 0)",
     [](Options& o, const std::string& v, Why&) {
       return toPort(v, o.configPort);
     }},
    {"--use-rpcbind", "",
     "register with the system's rpcbind instead of\n"
     "serving a portmapper",
     [](Options& o, const std::string&, Why&) {
       o.useRpcbind = true;
       return true;
     }},
    {"--serial", "S", "serial number (default 1234567)",
     [](Options& o, const std::string& v, Why&) {
       o.unit.settings.serial = v;
       return true;
     }},
    {"--mac", "hh:hh:hh", "the unit's own MAC bytes (default 0A:1B:2C)",
     [](Options& o, const std::string& v, Why&) {
       // The length is compared first, so parse() runs only on a text of exactly kTextLength
       // characters.
       return v.size() == vxi11::proto::mac::kTextLength &&
              vxi11::proto::mac::parse(v.data(), v.size(), o.unit.settings.mac);
     }},
    {"--revision", "R", "firmware revision (default 00.02)",
     [](Options& o, const std::string& v, Why&) {
       o.unit.settings.revision = v;
       return true;
     }},
    {"--firmware-date", "yymmdd", "firmware date (default 100312)",
     [](Options& o, const std::string& v, Why&) {
       o.unit.firmwareDate = v;
       return sixDigits(v);
     }},
    {"--lock", "0|1", "calibration lock (default 0)",
     [](Options& o, const std::string& v, Why&) {
       // Any text but 1 stores false here, so the return value alone tells a proper 0 from a bad
       // value.
       o.unit.settings.lock = v == "1";
       return v == "0" || v == "1";
     }},
    {"--user-idn", "TEXT", "user identity (default: never set)",
     [](Options& o, const std::string& v, Why&) {
       // A flag of its own records that the option was given, so an empty TEXT still counts as a
       // set identity.
       o.unit.settings.userIdnSet = true;
       o.unit.settings.userIdn = v;
       return true;
     }},
    {"--cal-date", "TEXT", "calibration date (default 2009-05-01)",
     [](Options& o, const std::string& v, Why&) {
       o.unit.settings.calDate = v;
       return true;
     }},
    {"--interface-name", "N", "name of instrument interface 0 (default inst0)",
     [](Options& o, const std::string& v, Why&) {
       o.unit.interfaceName = v;
       return !v.empty() && v.size() < 64;
     }},
    {"--reboot-seconds", "S", "time a reboot keeps the unit away (default 2)",
     [](Options& o, const std::string& v, Why&) {
       return toSeconds(v, o.rebootSeconds);
     }},
    {"--program-ms-per-mib", "N",
     "erasing and programming flash takes N ms per MiB:\n"
     "the step that ends a flash (or web page) transfer\n"
     "answers once it is done, and a power cut before\n"
     "then leaves the area half written (default 0)",
     [](Options& o, const std::string& v, Why&) {
       char* end = nullptr;
       const long n = std::strtol(v.c_str(), &end, 10);
       // The cast may cut a number too big for int, but the range test below looks at the uncut
       // `n`, and a refused value is thrown away with the whole parse.
       o.unit.programMsPerMiB = static_cast<int>(n);
       return !v.empty() && *end == '\0' && n >= 0 && n <= 600000;
     }},
    {"--boot-seconds", "MIN-MAX",
     "each reboot keeps the unit away for a time drawn\n"
     "between MIN and MAX seconds",
     [](Options& o, const std::string& v, Why&) {
       // Splits at the first dash: 1.5-3 gives 1.5 and 3, while -1-3 fails because the part before
       // the dash is empty. MIN goes into the field that --reboot-seconds sets. Equal ends such as
       // 3-3 pass, 5-2 does not.
       const std::size_t dash = v.find('-');
       if (dash == std::string::npos) return false;
       return toSeconds(v.substr(0, dash), o.rebootSeconds) &&
              toSeconds(v.substr(dash + 1), o.rebootSecondsMax) &&
              o.rebootSecondsMax >= o.rebootSeconds;
     }},
    {"--state-file", "PATH",
     "the unit's state as key=value lines, rewritten\n"
     "after every change",
     [](Options& o, const std::string& v, Why&) {
       o.stateFile = v;
       return true;
     }},
    {"--flash-file", "PATH",
     "what the unit keeps in flash (saved settings,\n"
     "firmware date, areas, web pages), rewritten after\n"
     "every change: started again with the same file,\n"
     "it comes back as the same unit, as after a power\n"
     "cut (the options that set up a unit then count\n"
     "only when the file does not exist yet)",
     [](Options& o, const std::string& v, Why&) {
       o.flashFile = v;
       return !v.empty();
     }},
    {"--ready-file", "PATH",
     "written once listening and after each reboot:\n"
     "portmap_port, core_port, config_port, abort_port,\n"
     "pid",
     [](Options& o, const std::string& v, Why&) {
       o.readyFile = v;
       return true;
     }},
    {"--net-device", "DEV",
     "the unit's own Ethernet interface (in a network\n"
     "namespace of its own): a reboot takes it off the\n"
     "link, and it comes back with the hardware address\n"
     "02:52:46 and the unit's three MAC bytes (needs\n"
     "CAP_NET_ADMIN)",
     [](Options& o, const std::string& v, Why&) {
       o.netDevice = v;
       return !v.empty() && v.size() < 16;
     }},
    {"--capture-dir", "DIR",
     "writes every RPC message received and sent into\n"
     "DIR, one file each (NNNNNN-tcp-in, -tcp-out,\n"
     "-udp-in, -udp-out): the seeds of the fuzz corpus",
     [](Options& o, const std::string& v, Why&) {
       o.captureDir = v;
       return true;
     }},
    {"--fault", "FAULT",
     "repeatable;\n"
     "FAULT = OP[@QUAL]=KIND[,once][,boot=N][,skip=N]",
     [](Options& o, const std::string& v, Why&) {
       // Each use adds one fault, in command-line order. `why` stays empty, so the error message
       // shows just the value.
       const auto f = parseFault(v);
       if (f) o.faults.push_back(*f);
       return f.has_value();
     }},
    {"--instrument", "ADDR=IDN",
     "repeatable; an instrument on the GPIB bus:\n"
     "ADDR = PAD[,SAD] (primary and secondary address,\n"
     "0..30), IDN = what *IDN? answers; then any of\n"
     ";slow=MS (a read answers MS ms later), ;silent\n"
     "(a read never answers), ;reading=V (what MEAS?\n"
     "answers); e.g. 22=ACME,DMM-1,123,1.0 or\n"
     "5,2=ACME,SRC-2,77,2.1;slow=300.  A link to\n"
     "gpib0,PAD or gpib0,PAD,SAD reaches it, gpib0 the\n"
     "bus itself",
     [](Options& o, const std::string& v, Why& why) {
       // Judges this one instrument; whether it fits with the others is checked in parseOptions(),
       // once all of them are known.
       const auto c = bus::parseInstrument(v, why);
       if (c) o.instruments.push_back(*c);
       return c.has_value();
     }},
    {"--bus-file", "PATH",
     "instruments from a file, one a line as for\n"
     "--instrument ('#' begins a comment line)",
     [](Options& o, const std::string& v, Why& why) {
       // Hands over the list that --instrument adds to, so the bus check in parseOptions() also
       // covers what the file puts there.
       return bus::readBusFile(v, o.instruments, why);
     }},
    {"--bus-address", "N",
     "the gateway's own primary address on the bus\n"
     "(default 0)",
     [](Options& o, const std::string& v, Why&) {
       // toPort() serves as a plain number parser here. When it fails, `address` keeps its -1,
       // which is stored but discarded with the failed parse.
       int address = -1;
       const bool ok = toPort(v, address) && address <= bus::kMaxAddress;
       o.busAddress = address;
       return ok;
     }},
    {"--max-links", "N",
     "links the core channel holds at once; one more\n"
     "is refused with out of resources (default 64)",
     [](Options& o, const std::string& v, Why&) {
       char* end = nullptr;
       const long n = std::strtol(v.c_str(), &end, 10);
       o.maxLinks = static_cast<int>(n);
       return !v.empty() && *end == '\0' && n >= 1 && n <= 4096;
     }},
    {"--help", "", "this text",
     [](Options& o, const std::string&, Why&) {
       // Only raises the flag: later arguments are still parsed, so a bad one behind --help makes
       // parseOptions() fail and the flag does not reach the caller.
       o.help = true;
       return true;
     }},
    {"--version", "", "the version",
     [](Options& o, const std::string&, Why&) {
       o.version = true;
       return true;
     }},
};

// Matches the full name only, so --serial=5 and shortened names are unknown and give null. -h is
// translated here and has no row, which keeps it out of the option list. The pointer leads into
// the static table.
const OptionRow* optionNamed(const std::string& name) {
  const std::string wanted = name == "-h" ? "--help" : name;
  for (const OptionRow& row : kOptions)
    if (row.name == wanted) return &row;
  return nullptr;
}

// Where the help of every option begins.
constexpr std::size_t kHelpColumn = 25;

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const OptionRow> optionTable() { return kOptions; }

std::string usageText() {
  std::string out = R"(Usage: gateway-sim [OPTION]...
A simulated model-5246 LAN gateway: portmapper, VXI-11 core channel and
configuration service over ONC RPC, and a GPIB bus of instruments behind it.

)";
  for (const OptionRow& row : kOptions) {
    std::string head = "  " + std::string(row.name);
    if (!row.value.empty()) head += " " + std::string(row.value);
    // A head of 24 characters still fits and gets one blank, as `--program-ms-per-mib N` does with
    // its two leading blanks. From 25 on no gap would be left, so the help starts on a line of its
    // own.
    if (head.size() < kHelpColumn)
      head.resize(kHelpColumn, ' ');
    else
      head += "\n" + std::string(kHelpColumn, ' ');
    out += head;
    std::string_view help = row.help;
    // Puts out the help line by line; the first follows the head, the others get the indent. On
    // the last piece find() returns npos, so substr() takes all that remains and the loop ends
    // before another indent is added.
    for (;;) {
      const std::size_t end = help.find('\n');
      out += help.substr(0, end);
      out += "\n";
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
      out += std::string(kHelpColumn, ' ');
    }
    // The operation names come from faultOps() at run time, so this part cannot sit in the row's
    // literal.
    if (row.name == "--fault") out += faultDetails();
  }
  out += R"(
Links: "inst0" is the unit itself; "gpib0" the GPIB bus behind it, whose
bus commands device_docmd sends (send command, bus status, ATN, REN, pass
control, bus address, IFC); "gpib0,PAD[,SAD]" an instrument there (error 3
when none is).  An instrument answers *IDN?, *CLS, *RST, *ESE, *ESE?, *ESR?,
*SRE, *SRE?, *STB?, *OPC, *OPC?, *TRG and MEAS?, and requests service when
its status byte and service request enable meet; create_intr_chan has the
unit call the client back (its own address only) with DEVICE_INTR_SRQ,
and create_link names the abort channel's port (device_abort).

SIGTERM or SIGINT end it cleanly.  SIGUSR1 cuts its power at that instant:
it drops off the network and comes back after --reboot-seconds with what
it had saved and its flash areas as programmed so far.  SIGUSR2 drops every
open connection at once, as a cable glitch does: the unit stays up, keeps
all it holds (a transfer under way ends with its connection) and answers
new connections.
)";
  return out;
}

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  Options out;
  // The rows' help texts quote these four defaults as literals, so a change here needs the same
  // change there.
  out.unit.settings.serial = "1234567";
  out.unit.settings.revision = "00.02";
  out.unit.settings.mac = {0x0A, 0x1B, 0x2C};
  out.unit.settings.calDate = "2009-05-01";
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const OptionRow* row = optionNamed(name);
    if (row == nullptr) {
      // rfind() with position 0 looks only at the start of the name, which makes it a prefix test:
      // --foo is an unknown option, foo an unknown argument.
      error =
          (name.rfind("-", 0) == 0 ? "unknown option " : "unknown argument ") +
          name;
      return false;
    }
    std::string value;
    // The row's value name is more than help text: it decides whether an argument is consumed. A
    // flag leaves it empty, and its lambda gets an empty string.
    if (!row->value.empty()) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      // Takes the next argument whatever it looks like, so a value may begin with a dash, and
      // moves `i` past it so that the loop does not read it as an option.
      value = argv[++i];
    }
    std::string why;
    if (!row->apply(out, value, why)) {
      error = "bad value for " + name + ": " + value;
      if (!why.empty()) error += " (" + why + ")";
      return false;
    }
  }
  // Waits until the loop is done because instruments and the gateway's address may come in any
  // order, and a clash shows only when all are known. An empty string means there is none.
  if (const std::string conflict =
          bus::busConflict(out.instruments, out.busAddress);
      !conflict.empty()) {
    error = "the bus cannot have " + conflict;
    return false;
  }
  // Replaces the whole object, so whatever the caller had set in `o` beforehand is lost.
  o = out;
  return true;
}

}  // namespace gw::sim
