// vxi11 [--port N] [--timeout MS] [--target ADDR] discover
// vxi11 [--port N] [--timeout MS] query HOST COMMAND
// A command-line client on the instrument library: lists the VXI-11
// servers found, or sends one command to a unit and prints its reply.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/resource_name.h"
#include "vxi11/vxi11.h"

namespace {

constexpr int kReplyBuffer = 4096;

int usage() {
  std::fprintf(stderr,
               "usage: vxi11 [--port N] [--timeout MS] [--target ADDR] "
               "discover\n"
               "       vxi11 [--port N] [--timeout MS] query HOST COMMAND\n"
               "HOST: a name, an address, TCPIP::host::INSTR or "
               "TCPIP0::host::inst0::INSTR\n");
  return 2;
}

int fail(int status) {
  std::fprintf(stderr, "error %d: %s\n", status, vxi11_status_text(status));
  return 1;
}

bool number(const char* text, long low, long high, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && out >= low && out <= high;
}

int discover() {
  char name[VXI11_NAME_LEN];
  std::memset(name, ' ', sizeof name);
  const int32_t count = findVXIserver(0, name);
  if (count < 0) return fail(VXI11_E_FAILED);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0 && findVXIserver(i, name) != 0) return fail(VXI11_E_FAILED);
    std::printf("%.*s\n", static_cast<int>(strnlen(name, sizeof name)), name);
  }
  return 0;
}

int query(const std::string& host, const std::string& command) {
  const auto resource = gw::tools::parseResource(host);
  if (!resource) {
    std::fprintf(stderr, "vxi11: not a host or resource: %s\n", host.c_str());
    return fail(VXI11_E_BAD_ARGUMENT);
  }
  // The library links every connection's first link to the unit itself.
  if (resource->device != "inst0") {
    std::fprintf(stderr, "vxi11: only device inst0 is served\n");
    return fail(VXI11_E_BAD_ARGUMENT);
  }
  int32_t link = 0;
  int status = create_link(resource->host.c_str(), 0, 0, 0, &link);
  if (status != VXI11_OK) return fail(status);
  const std::string text = command + "\n";
  status = device_write(link, VXI11_FLAG_END, text.c_str());
  // Only a query is answered; reading after anything else would wait in
  // vain for the unit's time-out.
  if (status == VXI11_OK && command.find('?') != std::string::npos) {
    std::vector<char> reply(kReplyBuffer);
    int32_t length = kReplyBuffer;
    status =
        device_read(link, VXI11_FLAG_TERMCHRSET, reply.data(), &length, '\n');
    if (status == VXI11_OK)
      std::fwrite(reply.data(), 1, static_cast<std::size_t>(length), stdout);
  }
  destroy_link(link);
  disconnectEth488();
  return status == VXI11_OK ? 0 : fail(status);
}

}  // namespace

int main(int argc, char** argv) {
  vxi11_test_options options{};
  std::string target;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long value = 0;
    if (arg == "--port" || arg == "--timeout" || arg == "--target") {
      if (i + 1 >= argc) return usage();
      const char* next = argv[++i];
      if (arg == "--target") {
        target = next;
      } else if (arg == "--port" && number(next, 1, 65535, value)) {
        options.portmapper_port = static_cast<uint16_t>(value);
      } else if (arg == "--timeout" && number(next, 1, 600000, value)) {
        options.io_timeout_ms = static_cast<int32_t>(value);
      } else {
        return usage();
      }
    } else if (arg == "-h" || arg == "--help") {
      return usage();
    } else {
      words.push_back(arg);
    }
  }
  if (!target.empty()) options.discovery_target = target.c_str();
  vxi11_set_test_options(&options);
  if (words.size() == 1 && words[0] == "discover") return discover();
  if (words.size() == 3 && words[0] == "query")
    return query(words[1], words[2]);
  return usage();
}
