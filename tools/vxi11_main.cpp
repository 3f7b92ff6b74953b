// vxi11: a command-line client on the instrument library.  Lists the
// VXI-11 servers found, sends messages to a unit and reads its replies.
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

namespace {

constexpr int kReplyBuffer = 4096;

constexpr const char* kUsage =
    "Usage: vxi11 [OPTION]... discover\n"
    "       vxi11 [OPTION]... query RESOURCE MESSAGE\n"
    "       vxi11 [OPTION]... write RESOURCE MESSAGE...\n"
    "       vxi11 [OPTION]... read RESOURCE\n";

void printHelp() {
  std::printf(
      "%s"
      "A VXI-11 client: finds servers on the LAN, sends messages to an\n"
      "instrument or gateway and prints its replies.\n"
      "\n"
      "  discover          list the VXI-11 servers on the LAN, one a line\n"
      "  query             send MESSAGE, then print the reply (a MESSAGE\n"
      "                    without '?' is only sent)\n"
      "  write             send each MESSAGE in turn over one link\n"
      "  read              print one reply\n"
      "\n"
      "RESOURCE: a host name or address, TCPIP[n]::HOST::INSTR or\n"
      "TCPIP[n]::HOST::inst0::INSTR.  A line feed ends every message sent;\n"
      "a reply ends at its END mark or a line feed.\n"
      "\n"
      "  --timeout MS      each call's reply deadline, and the wait for the\n"
      "                    device's lock with --lock (default 3000)\n"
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

int usageError(const std::string& what) {
  std::fprintf(stderr, "vxi11: %s\n%s(--help for more)\n", what.c_str(),
               kUsage);
  return 2;
}

int fail(int status) {
  std::fprintf(stderr, "error %d: %s\n", status, vxi11_status_text(status));
  return 1;
}

std::optional<long> number(const char* text, long low, long high) {
  char* end = nullptr;
  const long out = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || out < low || out > high)
    return std::nullopt;
  return out;
}

struct Settings {
  vxi11_test_options library{};
  std::string target;
  bool lock = false;
  long timeoutMs = 3000;
};

int discover() {
  char name[VXI11_NAME_LEN];
  std::memset(name, ' ', sizeof name);
  const int32_t count = vxi11_find_server(0, name);
  if (count < 0) return fail(VXI11_E_FAILED);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0 && vxi11_find_server(i, name) != 0) return fail(VXI11_E_FAILED);
    std::printf("%.*s\n", static_cast<int>(strnlen(name, sizeof name)), name);
  }
  return 0;
}

// One link to the unit for the length of one command.
class Link {
 public:
  Link(const std::string& host, const Settings& settings) {
    status_ = vxi11_create_link(
        host.c_str(), 0, settings.lock ? 1 : 0,
        settings.lock ? static_cast<int32_t>(settings.timeoutMs) : 0, &id_);
  }
  ~Link() {
    if (status_ == VXI11_OK) vxi11_destroy_link(id_);
    vxi11_disconnect();
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  int status() const { return status_; }

  int write(const std::string& message) {
    const std::string text = message + "\n";
    return vxi11_device_write(id_, VXI11_FLAG_END, text.c_str());
  }

  int read() {
    return print([this](char* buffer, int32_t* length) {
      return vxi11_device_read(id_, VXI11_FLAG_TERMCHRSET, buffer, length,
                               '\n');
    });
  }

  // The message and the read of its reply in one round trip.
  int query(const std::string& message) {
    const std::string text = message + "\n";
    return print([&](char* buffer, int32_t* length) {
      return vxi11_query(id_, text.c_str(), VXI11_FLAG_TERMCHRSET, buffer,
                         length, '\n');
    });
  }

 private:
  template <typename Reading>
  static int print(Reading reading) {
    char reply[kReplyBuffer];
    int32_t length = kReplyBuffer;
    const int status = reading(reply, &length);
    if (status == VXI11_OK)
      std::fwrite(reply, 1, static_cast<std::size_t>(length), stdout);
    return status;
  }

  int32_t id_ = 0;
  int status_ = VXI11_OK;
};

int exchange(const std::string& verb, const std::string& resourceText,
             const std::vector<std::string>& messages,
             const Settings& settings) {
  const auto resource = gw::tools::parseResource(resourceText);
  if (!resource) return usageError("not a host or resource: " + resourceText);
  // The library links every connection's first link to the unit itself.
  if (resource->device != "inst0")
    return usageError("only device inst0 is served: " + resourceText);

  Link link(resource->host, settings);
  if (link.status() != VXI11_OK) return fail(link.status());
  // Only a query is answered; reading after anything else would wait in
  // vain for the unit's time-out.
  if (verb == "query" && messages.front().find('?') != std::string::npos) {
    const int status = link.query(messages.front());
    return status == VXI11_OK ? 0 : fail(status);
  }
  int status = VXI11_OK;
  for (const std::string& message : messages) {
    status = link.write(message);
    if (status != VXI11_OK) return fail(status);
  }
  if (verb == "read") status = link.read();
  return status == VXI11_OK ? 0 : fail(status);
}

}  // namespace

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
      const char* value = argv[++i];
      if (arg == "--target") {
        const auto resource = gw::tools::parseResource(value);
        if (!resource) return usageError(std::string("bad --target ") + value);
        settings.target = resource->host;
      } else if (arg == "--port") {
        const auto port = number(value, 1, 65535);
        if (!port) return usageError(std::string("bad --port ") + value);
        settings.library.portmapper_port = static_cast<uint16_t>(*port);
      } else {
        const auto ms = number(value, 1, 600000);
        if (!ms) return usageError(std::string("bad --timeout ") + value);
        settings.timeoutMs = *ms;
        settings.library.io_timeout_ms = static_cast<int32_t>(*ms);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option " + arg + " (-- ends the options)");
    } else {
      words.push_back(arg);
    }
  }
  if (!settings.target.empty())
    settings.library.discovery_target = settings.target.c_str();
  vxi11_set_test_options(&settings.library);

  if (words.empty()) return usageError("no command");
  const std::string& verb = words[0];
  const std::vector<std::string> messages(
      words.begin() + std::min<std::size_t>(2, words.size()), words.end());
  if (verb == "discover" && words.size() == 1) return discover();
  if (verb == "query" && words.size() == 3)
    return exchange(verb, words[1], messages, settings);
  if (verb == "write" && words.size() >= 3)
    return exchange(verb, words[1], messages, settings);
  if (verb == "read" && words.size() == 2)
    return exchange(verb, words[1], messages, settings);
  if (verb != "discover" && verb != "query" && verb != "write" &&
      verb != "read")
    return usageError("unknown command " + verb);
  return usageError("wrong number of arguments for " + verb);
}
