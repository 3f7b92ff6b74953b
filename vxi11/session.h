// The library's session: one connection to one unit (core channel and,
// when first needed, the configuration service), the links on it, and the
// write and read loops over the core channel.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vxi11/config_procs.h"
#include "vxi11/core_procs.h"
#include "vxi11/handle_table.h"
#include "vxi11/image_check.h"
#include "vxi11/options.h"
#include "vxi11/web_pages.h"

namespace vxi11 {

struct LinkRequest {
  std::int32_t clientId = 0;
  bool lockDevice = false;
  std::uint32_t lockTimeoutMs = 0;
};

class Session {
 public:
  explicit Session(const Options& options) : options_(options) {}
  ~Session() { disconnect(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Closes any connection, connects to `host` and links to "inst0".
  int linkHost(const std::string& host, const LinkRequest& request,
               std::int32_t& handle);
  // Links to the unit's first interface over the open connection.
  int linkInterface(const LinkRequest& request, std::int32_t& handle);
  int unlink(std::int32_t handle);
  // Ends every link and closes the connection; always leaves it closed.
  int disconnect();

  int write(std::int32_t handle, std::int32_t flags, const std::uint8_t* data,
            std::size_t size);
  // Reads one reply into buffer[0, capacity); `written` is the count put
  // there, also on failure.
  int read(std::int32_t handle, std::int32_t flags, std::uint8_t* buffer,
           std::size_t capacity, std::size_t& written, char term);
  int busStatus(std::int32_t handle, std::int32_t which, std::int32_t& value);

  int interfaceName(std::int32_t which, std::string& name);
  int macRead(config::Mac& mac);
  int macWrite(const config::Mac& mac);
  int flash(std::int32_t area, const image::Checked& image);
  int loadPages(const std::vector<web::Page>& pages);
  int commit();
  int reboot();

  bool connected() const { return core_ != nullptr; }

 private:
  int open(const std::string& host);
  // Looks the program up in the host's portmapper and connects to it.
  int openProgram(std::uint32_t prog, std::uint32_t vers,
                  std::unique_ptr<rpc::Channel>& out) const;
  int configChannel(rpc::Channel*& out);
  int linkDevice(const std::string& device, const LinkRequest& request,
                 std::int32_t& handle);
  int drain(std::int32_t lid, std::int32_t flags, char term);
  core::Timing timing() const;

  const Options& options_;
  sockaddr_in host_{};  // the unit's portmapper
  std::unique_ptr<rpc::Channel> core_;
  std::unique_ptr<rpc::Channel> config_;
  HandleTable links_;
};

// Resolves a host name or dotted address to an IPv4 address.
int resolveHost(const std::string& host, in_addr& address);

}  // namespace vxi11
