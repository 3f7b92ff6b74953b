// vxi11: a command-line client on the instrument library.  Lists the
// VXI-11 servers found, sends messages to a unit or a GPIB instrument
// behind it (the session API) and reads its replies, its status byte, its
// service requests and the bus's listeners.
// Usage in usageText below; exit status 0 done, 1 the exchange failed,
// 2 the command line was wrong.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gw_version.h"
#include "tools/resource_name.h"
#include "vxi11/vxi11.h"
#include "vxi11/vxi11_session.h"

namespace {

// The size of one read, not a limit on the reply: Link::read() goes on for longer ones.
constexpr int kReplyBuffer = 4096;

constexpr const char* kUsage =
    "Usage: vxi11 [OPTION]... discover\n"
    "       vxi11 [OPTION]... query RESOURCE MESSAGE\n"
    "       vxi11 [OPTION]... write RESOURCE MESSAGE...\n"
    "       vxi11 [OPTION]... read RESOURCE\n"
    "       vxi11 [OPTION]... stb|clear|trigger|srq RESOURCE\n"
    "       vxi11 [OPTION]... listeners BUS\n";

void printHelp() {
  std::printf(
      "%s"
      "A VXI-11 client: finds servers on the LAN, sends messages to an\n"
      "instrument, a gateway or a GPIB instrument behind it and prints its\n"
      "replies.\n"
      "\n"
      "  discover          list the VXI-11 servers on the LAN, one a line\n"
      "  query             send MESSAGE, then print the reply (a MESSAGE\n"
      "                    without '?' is only sent)\n"
      "  write             send each MESSAGE in turn over one link\n"
      "  read              print one reply\n"
      "  stb               print the device's status byte (serial poll)\n"
      "  clear             clear the device\n"
      "  trigger           trigger the device\n"
      "  srq               wait for one service request of the device, up\n"
      "                    to --timeout, and print how many came\n"
      "  listeners         print the GPIB addresses where a device listens\n"
      "\n"
      "RESOURCE: a host name or address, or TCPIP[n]::HOST[::DEVICE]::INSTR\n"
      "with DEVICE inst0 (the default), gpib0,N or gpib0,N,M (an instrument\n"
      "at GPIB primary address N, secondary M, behind a gateway).  BUS: a\n"
      "host (its gpib0) or TCPIP[n]::HOST::gpib0::INSTR.  A line feed ends\n"
      "every message sent; a reply ends at its END mark or a line feed.\n"
      "\n"
      "  --timeout MS      each call's I/O time-out, the wait for the\n"
      "                    device's lock with --lock, and srq's deadline\n"
      "                    (default 3000)\n"
      "  --lock            hold the device's exclusive lock for the exchange\n"
      "  --port N          the server's portmapper port (default 111)\n"
      "  --target ADDR     discover: ask this address instead of\n"
      "                    broadcasting\n"
      "  --                the words that follow are not options\n"
      "  --help            this text\n"
      "  --version         the version\n"
      "\n"
      "Exit status: 0 done, 1 the server or the network failed (the status\n"
      "and its reason on standard error), 2 a wrong command line.\n",
      kUsage);
}

// Returns the exit status for a wrong command line, so callers can write it as their return
// statement.
int usageError(const std::string& what) {
  std::fprintf(stderr, "vxi11: %s\n%s(--help for more)\n", what.c_str(),
               kUsage);
  return 2;
}

// Prints the library's status with its text and returns exit status 1.
int fail(int status) {
  std::fprintf(stderr, "error %d: %s\n", status, vxi11_status_text(status));
  return 1;
}

// The whole text must be a decimal number: "12x" stops at the x and "" converts nothing, so both
// give nullopt. A number too large for long comes back from strtol as the largest long, which the
// callers' upper limits turn away.
std::optional<long> number(const char* text, long low, long high) {
  char* end = nullptr;
  const long out = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || out < low || out > high)
    return std::nullopt;
  return out;
}

// What the options set. `library` is handed to the library as a whole, and its discovery_target
// points into `target`, so a Settings must stay in place while the library may use it. A zero
// portmapper_port means that no --port was given.
struct Settings {
  vxi11_test_options library{};
  std::string target;
  bool lock = false;
  long timeoutMs = 3000;
};

// The call for index 0 does double duty: it returns the number of servers and fills in the first
// name. The later names are fetched one by one, where a nonzero return means failure. With no
// server found it prints nothing and returns 0.
int discover() {
  char name[VXI11_NAME_LEN];
  std::memset(name, ' ', sizeof name);
  const int32_t count = vxi11_find_server(0, name);
  if (count < 0) return fail(VXI11_E_FAILED);
  for (int32_t i = 0; i < count; ++i) {
    // Index 0 is skipped because its name is already in the buffer.
    if (i > 0 && vxi11_find_server(i, name) != 0) return fail(VXI11_E_FAILED);
    // The length is bounded by the buffer, so a name that fills it without a NUL prints correctly.
    std::printf("%.*s\n", static_cast<int>(strnlen(name, sizeof name)), name);
  }
  return 0;
}

// One link to the device for the length of one command, in a context of
// its own.
class Link {
 public:
  // Check status() before using the link: when a step fails, the constructor ends early or without
  // an open link and keeps the reason in status_.
  Link(const std::string& resource, const Settings& settings) {
    status_ = vxi11_context_new(&context_);
    if (status_ != VXI11_OK) return;
    if (settings.library.portmapper_port != 0)
      vxi11_context_set(context_, VXI11_CONTEXT_PORTMAPPER_PORT,
                        settings.library.portmapper_port);
    // The time-out and the port are set before the open, so that opening the link runs under them
    // as well.
    vxi11_context_set(context_, VXI11_CONTEXT_IO_TIMEOUT_MS,
                      static_cast<int32_t>(settings.timeoutMs));
    status_ = vxi11_link_open(context_, resource.c_str(),
                              settings.lock ? VXI11_OPEN_LOCK : 0, &link_);
    // Makes a line feed end a reply, the same character that write() and query() put after each
    // message.
    if (status_ == VXI11_OK) vxi11_link_set(link_, VXI11_LINK_TERMCHAR, '\n');
  }
  // Only the context is released and link_ is not closed by itself, so a pointer from get() must
  // not outlive this object.
  ~Link() { vxi11_context_free(context_); }
  // A copy would free the same context a second time.
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  int status() const { return status_; }
  vxi11_link* get() const { return link_; }

  int write(const std::string& message) {
    // The line feed counts in the size passed on, the closing NUL does not.
    const std::string text = message + "\n";
    return vxi11_link_write(link_, text.data(),
                            static_cast<int32_t>(text.size()), 1, nullptr);
  }

  // Prints the reply, read on while the buffer fills before it ends.
  int read() {
    // Starting with REQCNT makes the loop run at least once. REQCNT alone means that the buffer
    // filled before the reply ended, so another piece is read; any other reason or an error stops
    // it. A reply of 10000 bytes that fills each buffer comes as 4096, 4096 and 1808.
    int32_t reason = VXI11_REASON_REQCNT;
    int status = VXI11_OK;
    while (status == VXI11_OK && reason == VXI11_REASON_REQCNT)
      status = print([&](char* buffer, int32_t* length) {
        return vxi11_link_read(link_, buffer, *length, length, &reason);
      });
    return status;
  }

  // The message and the read of its reply in one round trip.
  int query(const std::string& message) {
    const std::string text = message + "\n";
    int32_t reason = 0;
    // Prints the first piece of the reply. If that filled the buffer, read() fetches the rest over
    // the same link.
    const int status = print([&](char* buffer, int32_t* length) {
      return vxi11_link_query(link_, text.c_str(), buffer, *length, length,
                              &reason);
    });
    return status == VXI11_OK && reason == VXI11_REASON_REQCNT ? read()
                                                               : status;
  }

 private:
  // Runs one reading call on a fresh buffer and prints what it got. `length` goes in as the room
  // available and comes back as the number of bytes received. On an error nothing of that piece is
  // printed.
  template <typename Reading>
  static int print(Reading reading) {
    char reply[kReplyBuffer];
    int32_t length = kReplyBuffer;
    const int status = reading(reply, &length);
    if (status == VXI11_OK)
      std::fwrite(reply, 1, static_cast<std::size_t>(length), stdout);
    return status;
  }

  vxi11_context* context_ = nullptr;
  vxi11_link* link_ = nullptr;
  int status_ = VXI11_OK;
};

// A host alone is its unit's "inst0", or for the bus commands its "gpib0".
std::optional<std::string> resourceOf(const std::string& text, bool bus) {
  const auto resource = gw::tools::parseResource(text);
  if (!resource) return std::nullopt;
  if (text.find("::") != std::string::npos) return text;
  return "TCPIP::" + text + (bus ? "::gpib0::INSTR" : "::INSTR");
}

// Runs one command over one link and returns the exit status. A query needs at least one message,
// because messages.front() is read without a check; main() makes sure of that by its word count.
int exchange(const std::string& verb, const std::string& resourceText,
             const std::vector<std::string>& messages,
             const Settings& settings) {
  const auto resource = resourceOf(resourceText, verb == "listeners");
  if (!resource) return usageError("not a host or resource: " + resourceText);

  Link link(*resource, settings);
  // The library may refuse a name that parseResource() let through; that too counts as a wrong
  // command line, with exit status 2.
  if (link.status() == VXI11_E_RESOURCE)
    return usageError("not a host or resource: " + resourceText);
  if (link.status() != VXI11_OK) return fail(link.status());
  int status = VXI11_OK;
  if (verb == "stb") {
    uint8_t stb = 0;
    status = vxi11_link_readstb(link.get(), &stb);
    if (status == VXI11_OK) std::printf("%u\n", stb);
  } else if (verb == "clear") {
    status = vxi11_link_clear(link.get());
  } else if (verb == "trigger") {
    status = vxi11_link_trigger(link.get());
  } else if (verb == "srq") {
    // Service requests are enabled before the wait begins; the 5 is the length of "vxi11".
    status = vxi11_link_enable_srq(link.get(), 1, "vxi11", 5);
    int32_t count = 0;
    if (status == VXI11_OK)
      status = vxi11_link_wait_srq(
          link.get(), static_cast<int32_t>(settings.timeoutMs), &count);
    if (status == VXI11_OK) std::printf("%d\n", count);
  } else if (verb == "listeners") {
    // One place for each GPIB primary address, 0 to 30; the 31 in the call must match the array's
    // size.
    int32_t found[31];
    int32_t count = 0;
    status = vxi11_bus_find_listeners(link.get(), found, 31, &count);
    // The status is part of the loop's condition, so a failed search prints no addresses.
    for (int32_t i = 0; status == VXI11_OK && i < count; ++i)
      std::printf("%d\n", found[i]);
  } else if (verb == "query" &&
             messages.front().find('?') != std::string::npos) {
    // Only a query is answered; reading after anything else would wait in
    // vain for the unit's time-out.
    status = link.query(messages.front());
  } else {
    // Shared by write, read and a query without '?'. For read the list is empty and the loop does
    // nothing. The first message that fails ends the command, and the later ones are not sent.
    for (const std::string& message : messages) {
      status = link.write(message);
      if (status != VXI11_OK) return fail(status);
    }
    if (verb == "read") status = link.read();
  }
  return status == VXI11_OK ? 0 : fail(status);
}

}  // namespace

// Options and words may be mixed in any order, as words are only collected here and judged after
// the loop. --help and --version act as soon as they are met, so a wrong option before them is
// reported instead.
int main(int argc, char** argv) {
  Settings settings;
  std::vector<std::string> words;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded) {
      words.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      printHelp();
      return 0;
    } else if (arg == "--version") {
      std::printf("vxi11 %s\n", GW_VERSION);
      return 0;
    } else if (arg == "--lock") {
      settings.lock = true;
    } else if (arg == "--port" || arg == "--timeout" || arg == "--target") {
      if (i + 1 >= argc) return usageError(arg + " needs a value");
      // Takes the next argument whatever it looks like, so a value that begins with '-' is not
      // read as an option.
      const char* value = argv[++i];
      if (arg == "--target") {
        const auto resource = gw::tools::parseResource(value);
        if (!resource) return usageError(std::string("bad --target ") + value);
        // Only the host is kept: "TCPIP::gw1::INSTR" asks gw1, and a device named in it is
        // dropped.
        settings.target = resource->host;
      } else if (arg == "--port") {
        const auto port = number(value, 1, 65535);
        if (!port) return usageError(std::string("bad --port ") + value);
        // The range check above ensures that the value fits 16 bits.
        settings.library.portmapper_port = static_cast<uint16_t>(*port);
      } else {
        const auto ms = number(value, 1, 600000);
        if (!ms) return usageError(std::string("bad --timeout ") + value);
        // Kept twice: timeoutMs serves the link's context and the srq wait, io_timeout_ms goes
        // with the library's options.
        settings.timeoutMs = *ms;
        settings.library.io_timeout_ms = static_cast<int32_t>(*ms);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option " + arg + " (-- ends the options)");
    } else {
      // A lone "-" is a word as well, since an option needs at least two characters.
      words.push_back(arg);
    }
  }
  if (!settings.target.empty())
    settings.library.discovery_target = settings.target.c_str();
  // Comes after the loop, when `target` has its final text, and before any command uses the
  // library.
  vxi11_set_test_options(&settings.library);

  if (words.empty()) return usageError("no command");
  const std::string& verb = words[0];
  // The words after the command and its resource. The min() keeps the start within the vector: for
  // "discover" alone it is the end, and the list is empty.
  const std::vector<std::string> messages(
      words.begin() + std::min<std::size_t>(2, words.size()), words.end());
  if (verb == "discover" && words.size() == 1) return discover();
  // The counts include the command itself, so 3 means query, a resource and one message.
  if (verb == "query" && words.size() == 3)
    return exchange(verb, words[1], messages, settings);
  if (verb == "write" && words.size() >= 3)
    return exchange(verb, words[1], messages, settings);
  const bool oneDevice = verb == "read" || verb == "stb" || verb == "clear" ||
                         verb == "trigger" || verb == "srq" ||
                         verb == "listeners";
  if (oneDevice && words.size() == 2)
    return exchange(verb, words[1], messages, settings);
  // Reached only when no form above matched, to tell an unknown command from a known one with the
  // wrong number of words.
  if (verb != "discover" && verb != "query" && verb != "write" && !oneDevice)
    return usageError("unknown command " + verb);
  return usageError("wrong number of arguments for " + verb);
}
