// Makes the fuzz corpus from the traffic of a real run: gateway-sim with
// --capture-dir, driven through the instrument library over a whole update
// (discovery, links, queries and settings, bus status, MAC, the three
// images, web pages, commit, reboot, relink), then each message captured
// is filed under the fuzz target that decodes its kind.
//   fuzz_capture CORPUS_DIR
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/sim_unit.h"
#include "tests/support/temp_dir.h"
#include "tools/release_files.h"
#include "vxi11/proto/image_format.h"
#include "vxi11/proto/record_stream.h"
#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/proto/rpc/portmap.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

// Messages of one kind larger than this (the flash and page chunks) are
// kept a few at a time only, so the corpus stays small.
constexpr std::size_t kLarge = 1024;
constexpr int kLargeKept = 2;

void report(const std::string& fault) {
  std::fprintf(stderr, "fuzz_capture: %s\n", fault.c_str());
}

std::string query(std::int32_t link, const std::string& command,
                  std::int32_t capacity = 100) {
  vxi11_device_write(link, VXI11_FLAG_END, (command + "\n").c_str());
  if (command.find('?') == std::string::npos) return {};
  std::vector<char> buffer(static_cast<std::size_t>(capacity), ' ');
  std::int32_t length = capacity;
  vxi11_device_read(link, VXI11_FLAG_TERMCHRSET, buffer.data(), &length, '\n');
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The update as the utility walks it, and a few refusals on the way.
void drive(gw::test::SimUnit& unit) {
  char name[VXI11_NAME_LEN];
  std::memset(name, ' ', sizeof name);
  vxi11_find_server(0, name);
  std::int32_t link = 0, second = 0, value = 0;
  vxi11_create_link("127.0.0.1", 0, 0, 0, &link);
  for (const char* command :
       {"DIAG:IDN?", "*IDN?", "CAL:LOCK?", "CAL:IDN?", "*OPC?", "NO:SUCH?",
        "CAL:LOCK 0", "DIAG:SN 7654321", "DIAG:REV 00.03"})
    query(link, command);
  query(link, "DIAG:IDN?", 10);  // the reply in pieces, the tail drained
  vxi11_query_bus_status(link, 1, &value);
  char interface[VXI11_IFNAME_LEN];
  std::memset(interface, ' ', sizeof interface);
  vxi11_interface_name(0, interface);
  vxi11_create_link("", 0, 0, 0, &second);
  vxi11_destroy_link(second);
  char mac[VXI11_MAC_LEN];
  std::memset(mac, ' ', sizeof mac);
  vxi11_mac_address(VXI11_MAC_READ, mac);
  vxi11_mac_address(VXI11_MAC_WRITE, mac);
  vxi11_flash_file(-1, "M5231ABoot.bin");
  vxi11_flash_file(100, "M5246Relr3.bin");
  vxi11_flash_file(101, "M5258Blank.bin");
  char pages[] =
      "404.html:501.html:index.html:config.html:confirm.html:reboot.html:"
      "Kelvra-Logo.gif";
  vxi11_flash_webservice(pages);
  query(link, "CAL:LOCK 1");
  query(link, "DIAG:SN 1111111");  // refused: locked
  query(link, "CAL:IDN Bench 7");
  query(link, "CAL:DATE 2010-08-25");
  query(link, "*SAV 0");
  vxi11_commit_config();
  unit.forgetReady();
  vxi11_reboot();
  vxi11_disconnect();
  unit.waitReadyAgain(std::chrono::seconds(10));
  vxi11_create_link("127.0.0.1", 0, 0, 0, &link);
  query(link, "DIAG:IDN?");
  query(link, "CAL:IDN?");
  vxi11_disconnect();
}

Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t word(const Bytes& b, std::size_t at) {
  std::uint32_t w = 0;
  if (b.size() >= at + 4) std::memcpy(&w, b.data() + at, 4);
  return ntohl(w);
}

// Files inputs under their content's hash, like libFuzzer's own names.
class Corpus {
 public:
  explicit Corpus(fs::path dir) : dir_(std::move(dir)) {}
  void add(const std::string& target, const Bytes& input) {
    const std::string key(input.begin(), input.end());
    if (input.size() > kLarge && ++large_[target] > kLargeKept) return;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(key));
    fs::create_directories(dir_ / target);
    std::ofstream(dir_ / target / hash, std::ios::binary)
        .write(input.data(), static_cast<std::streamsize>(input.size()));
  }

 private:
  fs::path dir_;
  std::map<std::string, int> large_;
};

Bytes with(char first, const Bytes& rest) {
  Bytes out(rest.size() + 1);
  out[0] = first;
  std::copy(rest.begin(), rest.end(), out.begin() + 1);
  return out;
}

// The rpc_reply target's selector for the procedure a reply answers.
int selector(std::uint32_t prog, std::uint32_t proc) {
  if (prog == DEVICE_CORE) {
    switch (proc) {
      case CORE_CREATE_LINK:
        return 0;
      case CORE_DEVICE_WRITE:
        return 1;
      case CORE_DEVICE_READ:
        return 2;
      case CORE_DEVICE_DOCMD:
        return 3;
      default:
        return 4;
    }
  }
  if (prog == GW_CONFIG_PROG) {
    switch (proc) {
      case GW_INTERFACE_NAME:
        return 5;
      case GW_MAC_READ:
        return 6;
      case GW_FLASH_BEGIN:
      case GW_WEB_BEGIN:
        return 7;
      default:
        return 8;
    }
  }
  return 9;
}

// The data of a device_read reply; nothing for another reply.
bool readData(const Bytes& reply, Bytes& data) {
  // xid, reply, accepted, verifier (2 words), success, error, reason, data.
  const std::uint32_t length = word(reply, 32);
  if (reply.size() < 36 || length > reply.size() - 36) return false;
  data.assign(reply.begin() + 36, reply.begin() + 36 + length);
  return true;
}

void file(const fs::path& captured, Corpus& corpus) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(captured))
    paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> calls;
  Bytes stream;
  for (const fs::path& path : paths) {
    const Bytes message = readAll(path);
    const std::string kind = path.filename().string().substr(7);
    if (kind == "tcp-in" || kind == "udp-in") {
      calls[word(message, 0)] = {word(message, 12), word(message, 20)};
      corpus.add("sim_call", with(kind == "udp-in" ? 0 : 1, message));
    } else if (kind == "udp-out") {
      corpus.add("discovery_reply", message);
    } else {
      const auto call = calls.find(word(message, 0));
      if (call == calls.end()) continue;
      const auto [prog, proc] = call->second;
      corpus.add("rpc_reply",
                 with(static_cast<char>(selector(prog, proc)), message));
      Bytes data;
      if (prog == DEVICE_CORE && proc == CORE_DEVICE_READ &&
          readData(message, data)) {
        corpus.add("send_command", with(0, data));
        if (!data.empty() && data.back() == '\n') data.pop_back();
        corpus.add("firmware_date", data);
      }
    }
    // Every message as a record of its own, and the first ones as one
    // stream.
    Bytes record;
    vxi11::proto::appendRecord(record, message);
    if (message.size() <= kLarge) corpus.add("record_stream", with(0, record));
    if (stream.size() < 2048)
      stream.insert(stream.end(), record.begin(), record.end());
  }
  corpus.add("record_stream", with(3, stream));
}

void fileImages(Corpus& corpus) {
  for (const auto& image : gw::tools::releaseImages()) {
    // The header and the start of the payload: the checks that matter
    // come before the CRC.
    const Bytes head(
        image.bytes.begin(),
        image.bytes.begin() + vxi11::proto::image::kHeaderSize + 64);
    corpus.add("image_header", head);
  }
  vxi11::proto::image::Header header;
  header.area = 100;
  header.revision = "00.03";
  header.date = "100825";
  const auto small =
      vxi11::proto::image::encode(header, std::vector<std::uint8_t>(64, 0x5A));
  corpus.add("image_header", Bytes(small.begin(), small.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_capture CORPUS_DIR\n");
    return 2;
  }
  const fs::path corpus = fs::absolute(argv[1]);
  gw::test::TempDir capture("gw-capture-");
  gw::test::TempDir work("gw-capture-work-");
  for (const auto& f : gw::tools::releaseImages())
    gw::tools::writeFile(work.path(), f);
  for (const auto& f : gw::tools::webPages())
    gw::tools::writeFile(work.path(), f);
  if (chdir(work.path().c_str()) != 0) return 1;
  {
    gw::test::SimUnit unit(
        {"--capture-dir", capture.path(), "--reboot-seconds", "0.2"}, {},
        report);
    if (!unit.ready()) return 1;
    unit.useFromLibrary(500);
    drive(unit);
  }
  Corpus out(corpus);
  file(capture.path(), out);
  fileImages(out);
  std::printf("corpus written into %s\n", corpus.c_str());
  return 0;
}
