/*
 * Turns the program's arguments into a CommandLine, or into one message saying what is wrong, and
 * prints the help text. parseCommandLine hands the arguments to a Parser, which first looks for
 * help and version, then walks the list once, sending dashed arguments to the option branch and
 * the rest to the word branch. Values are checked by small predicates as they are read, but
 * whether an option suits the command is judged only after the walk, so options may stand before
 * the command. The first failure ends the parse.
 */
#include "console/command_line.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/program_state.h"

namespace gw::console {

namespace {

// Long enough for a real unit that is slow to come back; a day is a typo.
constexpr double kLongestRebootWait = 24 * 3600;

// Converts the whole text or nothing: "1e3" gives 1000, while "12s" is refused because strtod
// stops at the s, before the end.
std::optional<double> seconds(const std::string& text) {
  // strtod on an empty text stops where it started, which equals the end, so without this test ""
  // would count as 0 seconds.
  if (text.empty() || text.size() > 16) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // NaN compares false with both bounds, so only isfinite keeps it out.
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 ||
      value > kLongestRebootWait)
    return std::nullopt;
  return value;
}

// A number of history or an update's id: letters, digits and dashes, as
// the record writes an id.
bool recordNameOk(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  // The cast matters: isalnum is undefined for negative values other than EOF, and a byte above
  // 0x7F is negative where char is signed.
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

// One line of text a person typed, kept in the record as it stands.
bool reasonOk(const std::string& text) {
  if (text.empty() || text.size() > 200) return false;
  // Refuses tabs and line breaks, so the reason stays one line. Cast to unsigned, bytes from 0x80
  // up pass, so UTF-8 text is accepted; the limit of 200 counts bytes, not characters.
  for (char c : text)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) return false;
  return true;
}

// A host name or address as the library takes it; the link click accepts
// only the reset address, and says so, but blanks and control characters
// are refused here.
bool addressOk(const std::string& text) {
  if (text.empty() || text.size() > 255 || text[0] == '-') return false;
  // No cast here: a byte from 0x80 up is either negative, and so below the blank, or above 0x7F,
  // depending on whether char is signed. Both ways it is refused, leaving printable ASCII.
  for (char c : text)
    if (c <= ' ' || c >= 0x7F) return false;
  return true;
}

// State of one walk over the arguments. It keeps references to the caller's arguments, result and
// message, so it must not outlive them; a method that returns false has set the message through
// fail.
struct Parser {
  Parser(const std::vector<std::string>& a, CommandLine& l, std::string& e)
      : args(a), line(l), error(e) {}

  const std::vector<std::string>& args;
  CommandLine& line;
  std::string& error;
  // Index of the argument being read; value moves it on when it consumes the next one, so run's
  // loop skips that value.
  std::size_t at = 0;
  // line.address starts with a default, so its content can't tell whether an address was typed.
  bool addressGiven = false;
  std::vector<std::string> seenOptions;

  bool fail(const std::string& why) {
    error = why;
    return false;
  }

  // The value of an option, from "--opt=value" or the next argument.
  bool value(const std::string& name, const std::optional<std::string>& inline_,
             std::string& out) {
    if (inline_) {
      out = *inline_;
      return true;
    }
    if (at + 1 >= args.size()) return fail(name + " needs a value");
    // Takes the next argument whatever it looks like: "--reason --json" makes "--json" the reason
    // and sets no flag.
    out = args[++at];
    return true;
  }

  bool option(const std::string& arg) {
    // Splits at the first equals sign, so "--reason=a=b" gives the value "a=b". With none, eq is
    // npos and substr returns the whole argument.
    const auto eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const std::optional<std::string> inline_ =
        eq == std::string::npos
            ? std::nullopt
            : std::optional<std::string>(arg.substr(eq + 1));
    const bool flag = name == "--json" || name == "--yes" || name == "-y";
    if (flag && inline_) return fail(name + " takes no value");
    // Stored under one spelling so that fitsCommand needs to know only "--yes".
    seenOptions.push_back(name == "-y" ? "--yes" : name);
    std::string v;
    if (name == "--json") {
      line.json = true;
    } else if (flag) {
      line.answers.yes = true;
    } else if (name == "--web-pages") {
      if (!value(name, inline_, v)) return false;
      if (v != "yes" && v != "no")
        return fail("--web-pages takes yes or no, not '" + v + "'");
      line.answers.webPages = v == "yes";
    } else if (name == "--reboot-wait") {
      if (!value(name, inline_, v)) return false;
      const auto s = seconds(v);
      // The 86400 in the message is written out and must follow kLongestRebootWait, 24 * 3600.
      if (!s)
        return fail("--reboot-wait takes seconds from 0 to 86400, not '" + v +
                    "'");
      line.rebootWaitSeconds = *s;
    } else if (name == "--reason") {
      if (!value(name, inline_, v)) return false;
      if (!reasonOk(v))
        return fail("--reason takes a line of printable text, not '" + v + "'");
      line.reason = v;
    } else if (name == "--record") {
      if (!value(name, inline_, v)) return false;
      if (!recordNameOk(v))
        return fail("--record takes an update's number or id, not '" + v + "'");
      line.record = v;
    } else {
      return fail("unknown option " + arg);
    }
    return true;
  }

  // The first word must be the command; a later one can only be the address, and only for update
  // and restore.
  bool word(const std::string& arg) {
    if (line.command == Command::None) {
      if (arg == "update")
        line.command = Command::Update;
      else if (arg == "restore")
        line.command = Command::Restore;
      else if (arg == "history")
        line.command = Command::History;
      else if (arg == "close")
        line.command = Command::Close;
      else
        return fail("unknown command " + arg);
      return true;
    }
    if (line.command == Command::History)
      return fail("history takes no address: " + arg);
    if (line.command == Command::Close)
      return fail("close takes no address: " + arg);
    if (addressGiven) return fail("one address only: " + arg);
    if (!addressOk(arg)) return fail("not an address: " + arg);
    line.address = arg;
    addressGiven = true;
    return true;
  }

  // Options that the command does not take.
  bool fitsCommand() {
    for (const std::string& o : seenOptions) {
      const bool runs =
          line.command == Command::Update || line.command == Command::Restore;
      const bool ok = (o == "--json" && line.command != Command::Close) ||
                      (runs && (o == "--yes" || o == "--web-pages" ||
                                o == "--reboot-wait")) ||
                      (o == "--record" && line.command != Command::History) ||
                      (o == "--reason" && line.command == Command::Close);
      if (!ok) return fail(o + " does not go with this command");
    }
    // option refuses empty values, so an empty field here means that the option was not given.
    if (line.command == Command::Close &&
        (line.record.empty() || line.reason.empty()))
      return fail("close needs --record ID and --reason TEXT");
    return true;
  }

  bool run() {
    // Looked for in all arguments before any is parsed, so help wins over a mistake elsewhere, and
    // even in "--reason --help", where it would be a value.
    for (const std::string& a : args) {
      if (a == "--help" || a == "-h") line.help = true;
      if (a == "--version") line.version = true;
    }
    if (line.help || line.version) return true;
    for (at = 0; at < args.size(); ++at) {
      const std::string& a = args[at];
      // A lone "-" or an empty argument goes to word, which refuses it as a command or an address.
      const bool ok = a.size() > 1 && a[0] == '-' ? option(a) : word(a);
      if (!ok) return false;
    }
    if (line.command == Command::None) return fail("no command given");
    return fitsCommand();
  }
};

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, CommandLine& line,
                      std::string& error) {
  line = CommandLine{};
  return Parser(args, line, error).run();
}

void printUsage(std::ostream& out) {
  namespace release = core::release;
  // Release constants are filled in up to the raw string, which is printed as it stands: its
  // default of 120 seconds does not follow kDefaultRebootWait by itself.
  out << "Usage: gateway-update-cli COMMAND [OPTION]... [ADDRESS]\n"
      << "Brings a " << release::kManufacturer << " model " << release::kModel
      << " LAN gateway up to firmware\nrelease " << release::kFirmwareDate
      << ", revision " << release::kRevision
      << ", from a terminal or a script, with the steps,\ntexts and safety "
         "rules of the gateway-update window.\n"
      << R"(
Commands:
  update [ADDRESS]       find the unit, link to it, program its flash, wait
                         for it to come back, write back its identity, wait
                         again and verify; ADDRESS is the unit's reset
                         address, 192.168.0.254
  restore [ADDRESS]      finish an update whose program run was lost: write
                         back the identity kept in the update record (after
                         programming the flash again if that did not finish),
                         then verify
  history                the updates of the update record, one a line
  close --record ID --reason TEXT
                         close an unfinished update that will not be
                         finished (the unit was scrapped, or finished by
                         hand): it is no longer offered or restored

Options:
  -y, --yes              answer OK to the warning before programming, yes to
                         restore's question before it writes and to
                         finishing the record's update of a unit that shows
                         its serial number and MAC address; never which
                         update an erased unit is (see --record)
  --web-pages yes|no     whether the release's web pages replace the unit's
  --reboot-wait SECONDS  how long to wait for the unit after each reboot
                         (default 120)
  --record ID            the update (its id, or its number in history) to
                         restore or close; for update and restore, the
                         update that an erased unit is, read from the
                         serial number on its label
  --json                 one JSON object a line: per event, or per update
  -h, --help             this text
  --version              the version and the firmware release it carries

Without --yes and --web-pages the questions are asked on the terminal; with
no terminal to ask on, an update that needs them does not start.

Exit status:
  0  verified: the unit runs the release with its identity written back
  1  history: a record file could not be read
  2  a wrong command line, a question that nothing can answer, or an erased
     unit that unfinished updates may belong to (listed, with their ids:
     name one with --record ID)
  3  nothing to do: the firmware is current, or the unit is not one this
     program updates (restore: no unfinished update, or it was verified)
  4  failed before anything that changes the unit reached it: the unit is
     as it was (restore: nothing was written)
  5  failed after the flash reached the unit: its identity is in the update
     record, and the message names the file and the command that finishes
     the update
  6  the calibration lock that this program cleared could not be set
     again: the message names the command that sets it again

Ctrl-C or SIGTERM stops a run after the library call under way (status 4
or 5, as above); a second one stops it at once.

The release's image and web page files are read from the working folder.
The update record is kept in $XDG_STATE_HOME/gateway-update/, else in
~/.local/state/gateway-update/.
)";
}

}  // namespace gw::console
