// The C API of vxi11.h on the session, discovery and file checks.  The
// library is one connection for one caller thread, so its state is one
// object for the process.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "vxi11/discovery.h"
#include "vxi11/image_check.h"
#include "vxi11/options.h"
#include "vxi11/proto/mac_text.h"
#include "vxi11/session.h"
#include "vxi11/vxi11.h"
#include "vxi11/web_pages.h"

namespace {

// Longest host name that vxi11_create_link takes.
constexpr std::size_t kMaxHostName = 255;

// Members are built in the order they are declared, so options has to stay above session, which is
// constructed from it. servers keeps the result of the latest search for later calls of
// vxi11_find_server().
struct Library {
  vxi11::Options options;
  vxi11::Session session{options};
  std::vector<in_addr> servers;
};

// Built on the first call and the same object from then on, so options, session and servers last
// from one API call to the next.
Library& library() {
  static Library instance;
  return instance;
}

// Writes `text` and one NUL from the start of a buffer of `size` bytes,
// cut to fit.
void putText(char* buffer, std::size_t size, const std::string& text) {
  // Without this check, size - 1 would wrap to a huge value and the copy would run past the
  // buffer.
  if (size == 0) return;
  // One byte is kept for the NUL: 25 characters into a buffer of 20 bytes are cut to 19.
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// A status that does not fit 16 bits becomes VXI11_E_FAILED instead of wrapping: a plain cast
// would turn 40000 into -25536, which a caller could take for some other code.
int16_t narrow(int status) {
  return status >= -32768 && status <= 32767 ? static_cast<int16_t>(status)
                                             : int16_t{VXI11_E_FAILED};
}

}  // namespace

extern "C" {

// Index 0 runs a new search and returns how many servers it found; a higher index reads the list
// which that search kept and returns 0. With three found, index 0 gives 3 and the first address, 1
// and 2 give 0 and the other two, and 3 gives -1.
int32_t vxi11_find_server(int32_t index, char* name) {
  Library& lib = library();
  if (name == nullptr) return -1;
  if (index != 0) {
    if (index < 0 || static_cast<std::size_t>(index) >= lib.servers.size())
      return -1;
    putText(name, VXI11_NAME_LEN, vxi11::discovery::dotted(lib.servers[index]));
    return 0;
  }
  // Cleared before anything can fail, so that after a failed search the higher indexes return -1
  // instead of addresses from an earlier one.
  lib.servers.clear();
  std::vector<in_addr> targets;
  if (lib.options.discoveryTarget.empty()) {
    targets = vxi11::discovery::broadcastAddresses();
  } else {
    in_addr target{};
    // inet_pton() takes dotted IPv4 text, so a host name as the target fails here.
    if (inet_pton(AF_INET, lib.options.discoveryTarget.c_str(), &target) != 1)
      return -1;
    targets.push_back(target);
  }
  if (targets.empty()) return -1;
  std::vector<in_addr> found;
  if (!vxi11::discovery::search(targets, lib.options.portmapperPort,
                                lib.options.discoveryMs, found))
    return -1;
  lib.servers = found;
  // When nothing was found the result is 0 and name stays as the caller left it.
  if (!found.empty())
    putText(name, VXI11_NAME_LEN, vxi11::discovery::dotted(found.front()));
  return static_cast<int32_t>(found.size());
}

// Waits of 0 and of exactly VXI11_PROBE_MAX_MS are both accepted. The list kept by
// vxi11_find_server() is neither read nor changed.
int16_t vxi11_probe(const char* address, int32_t wait_ms) {
  in_addr target{};
  if (address == nullptr || wait_ms < 0 || wait_ms > VXI11_PROBE_MAX_MS ||
      inet_pton(AF_INET, address, &target) != 1)
    return VXI11_E_BAD_ARGUMENT;
  return vxi11::discovery::probe(target, library().options.portmapperPort,
                                 wait_ms)
             ? int16_t{VXI11_OK}
             : int16_t{VXI11_E_TIMEOUT};
}

// An empty name goes to linkInterface(), any other to linkHost().
int16_t vxi11_create_link(const char* name, int32_t client_id,
                          int32_t lock_device, int32_t lock_timeout_ms,
                          int32_t* link_id) {
  if (name == nullptr || link_id == nullptr) return VXI11_E_BAD_ARGUMENT;
  // Looking one byte past the limit tells a name of 255 characters from a longer one without
  // scanning on: a result of 256 means too long.
  const std::size_t length = strnlen(name, kMaxHostName + 1);
  if (length > kMaxHostName) return VXI11_E_BAD_ARGUMENT;
  vxi11::LinkRequest request;
  request.clientId = client_id;
  request.lockDevice = lock_device != 0;
  // A negative time-out becomes 0; cast as it is, -1 would turn into 4294967295 ms.
  request.lockTimeoutMs =
      lock_timeout_ms > 0 ? static_cast<uint32_t>(lock_timeout_ms) : 0;
  Library& lib = library();
  int32_t handle = 0;
  const int status =
      length == 0
          ? lib.session.linkInterface(request, handle)
          : lib.session.linkHost(std::string(name, length), request, handle);
  // Stored on success alone, so the caller's variable keeps its value when the link fails.
  if (status == VXI11_OK) *link_id = handle;
  return narrow(status);
}

int16_t vxi11_destroy_link(int32_t link_id) {
  return narrow(library().session.unlink(link_id));
}

int16_t vxi11_disconnect(void) {
  return narrow(library().session.disconnect());
}

int16_t vxi11_interface_name(int32_t which, char* name) {
  if (name == nullptr) return VXI11_E_BAD_ARGUMENT;
  std::string text;
  const int status = library().session.interfaceName(which, text);
  if (status == VXI11_OK) putText(name, VXI11_IFNAME_LEN, text);
  return narrow(status);
}

// The length comes from strlen(), so the data ends before the first NUL and a message with a zero
// byte inside cannot be sent whole this way.
int16_t vxi11_device_write(int32_t link_id, int32_t flags, const char* text) {
  if (text == nullptr) return VXI11_E_BAD_ARGUMENT;
  return narrow(library().session.write(link_id, flags,
                                        reinterpret_cast<const uint8_t*>(text),
                                        std::strlen(text)));
}

// *length is the buffer's capacity on entry and the count of bytes read on return. The count is
// stored for a failed read too, but stays untouched when the argument check refuses the call. A
// null buffer is accepted with a capacity of 0.
int16_t vxi11_device_read(int32_t link_id, int32_t flags, char* buffer,
                          int32_t* length, uint8_t term) {
  if (length == nullptr || *length < 0 || (buffer == nullptr && *length > 0))
    return VXI11_E_BAD_ARGUMENT;
  std::size_t written = 0;
  const int status = library().session.read(
      link_id, flags, reinterpret_cast<uint8_t*>(buffer),
      static_cast<std::size_t>(*length), written, static_cast<char>(term));
  *length = static_cast<int32_t>(written);
  return narrow(status);
}

// Hands the write and the read to the session as one operation; text ends at its NUL as in
// vxi11_device_write(), and *length works both ways as in vxi11_device_read().
int16_t vxi11_query(int32_t link_id, const char* text, int32_t flags,
                    char* buffer, int32_t* length, uint8_t term) {
  if (text == nullptr || length == nullptr || *length < 0 ||
      (buffer == nullptr && *length > 0))
    return VXI11_E_BAD_ARGUMENT;
  std::size_t written = 0;
  const int status = library().session.query(
      link_id, reinterpret_cast<const uint8_t*>(text), std::strlen(text), flags,
      reinterpret_cast<uint8_t*>(buffer), static_cast<std::size_t>(*length),
      written, static_cast<char>(term));
  *length = static_cast<int32_t>(written);
  return narrow(status);
}

// The caller's variable goes to the session by reference, so, unlike *link_id in
// vxi11_create_link(), it is not held back here when the call fails.
int16_t vxi11_query_bus_status(int32_t link_id, int32_t which,
                               int32_t* status) {
  if (status == nullptr) return VXI11_E_BAD_ARGUMENT;
  return narrow(library().session.busStatus(link_id, which, *status));
}

// mac is the output in read mode and the input in write mode; another mode is refused without
// using the session.
int16_t vxi11_mac_address(int32_t mode, char* mac) {
  if (mac == nullptr) return VXI11_E_BAD_ARGUMENT;
  Library& lib = library();
  vxi11::config::Mac bytes{};
  if (mode == VXI11_MAC_READ) {
    const int status = lib.session.macRead(bytes);
    if (status != VXI11_OK) return narrow(status);
    putText(mac, VXI11_MAC_LEN, vxi11::proto::mac::format(bytes));
    return VXI11_OK;
  }
  if (mode == VXI11_MAC_WRITE) {
    // Text that does not parse is refused before macWrite() is called.
    if (!vxi11::proto::mac::parse(mac, VXI11_MAC_LEN, bytes))
      return VXI11_E_BAD_ARGUMENT;
    return narrow(lib.session.macWrite(bytes));
  }
  return VXI11_E_BAD_ARGUMENT;
}

// The file is loaded and checked first, so an image that fails never reaches the session.
int16_t vxi11_flash_file(int32_t area, const char* file_name) {
  vxi11::image::Checked image;
  const int status = vxi11::image::load(file_name, area, image);
  if (status != VXI11_OK) return narrow(status);
  return narrow(library().session.flash(area, image));
}

int16_t vxi11_flash_webservice(char* names) {
  std::vector<vxi11::web::Page> pages;
  const int status = vxi11::web::load(names, pages);
  if (status != VXI11_OK) return narrow(status);
  return narrow(library().session.loadPages(pages));
}

// Runs the same load as vxi11_flash_file() and drops the image, so a file can be tested without a
// link.
int16_t vxi11_check_image(int32_t area, const char* file_name) {
  vxi11::image::Checked image;
  return narrow(vxi11::image::load(file_name, area, image));
}

int16_t vxi11_check_webservice(const char* names) {
  std::vector<vxi11::web::Page> pages;
  return narrow(vxi11::web::load(names, pages));
}

int16_t vxi11_commit_config(void) { return narrow(library().session.commit()); }

int16_t vxi11_reboot(void) { return narrow(library().session.reboot()); }

void vxi11_set_test_options(const struct vxi11_test_options* options) {
  vxi11::Options& o = library().options;
  // Starting from the defaults makes each call complete in itself: a field not taken below returns
  // to its default, not to the value of the call before, and null options restore them all.
  o = vxi11::Options{};
  if (options == nullptr) return;
  if (options->portmapper_port != 0)
    o.portmapperPort = options->portmapper_port;
  if (options->discovery_ms > 0) o.discoveryMs = options->discovery_ms;
  if (options->io_timeout_ms > 0) o.ioTimeoutMs = options->io_timeout_ms;
  if (options->connect_timeout_ms > 0)
    o.connectTimeoutMs = options->connect_timeout_ms;
  if (options->discovery_target != nullptr)
    o.discoveryTarget = options->discovery_target;
}

}  // extern "C"
