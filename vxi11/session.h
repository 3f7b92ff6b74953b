// The library's session: one connection to one unit (core channel and,
// when first needed, the configuration service), the links on it, and the
// write and read loops over the core channel.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vxi11/call_budget.h"
#include "vxi11/config_procs.h"
#include "vxi11/core_procs.h"
#include "vxi11/handle_table.h"
#include "vxi11/image_check.h"
#include "vxi11/options.h"
#include "vxi11/resolver.h"
#include "vxi11/web_pages.h"

namespace vxi11 {

struct LinkRequest {
  std::int32_t clientId = 0;
  bool lockDevice = false;
  std::uint32_t lockTimeoutMs = 0;
};

// Each public member is one call of the C API, with one deadline for all
// of it (a CallBudget made as it starts).
class Session {
 public:
  explicit Session(const Options& options) : options_(options) {}
  ~Session() { disconnect(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Drops any connection, connects to `host` and links to "inst0".
  int linkHost(const std::string& host, const LinkRequest& request,
               std::int32_t& handle);
  // Links to the unit's first interface over the open connection.
  int linkInterface(const LinkRequest& request, std::int32_t& handle);
  int unlink(std::int32_t handle);
  // Ends every link and closes the connection, all within one bound;
  // always leaves it closed.
  int disconnect();

  int write(std::int32_t handle, std::int32_t flags, const std::uint8_t* data,
            std::size_t size);
  // Reads one reply into buffer[0, capacity); `written` is the count put
  // there, also on failure.
  int read(std::int32_t handle, std::int32_t flags, std::uint8_t* buffer,
           std::size_t capacity, std::size_t& written, char term);
  // A write of the whole message with END, then a read of its reply as
  // read() does, the read sent right behind the write: one round trip.
  // Statuses as write() then read() would give them.
  int query(std::int32_t handle, const std::uint8_t* data, std::size_t size,
            std::int32_t flags, std::uint8_t* buffer, std::size_t capacity,
            std::size_t& written, char term);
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
  class ShortPieces;

  int open(const std::string& host, const CallBudget& budget);
  // Looks the program up in the host's portmapper and connects to it.
  int openProgram(std::uint32_t prog, std::uint32_t vers,
                  const CallBudget& budget,
                  std::unique_ptr<rpc::Channel>& out) const;
  int configChannel(const CallBudget& budget, rpc::Channel*& out);
  int interfaceNameBy(std::int32_t which, std::string& name,
                      const CallBudget& budget);
  int linkDevice(const std::string& device, const LinkRequest& request,
                 std::int32_t& handle, const CallBudget& budget);
  static std::size_t writeChunk(const HandleTable::Link& link);
  int writeAll(const HandleTable::Link& link, std::int32_t flags,
               const std::uint8_t* data, std::size_t size,
               const CallBudget& budget);
  static std::uint32_t readRequest(std::size_t capacity, std::size_t written);
  // Reads into buffer[written, capacity) until the reply ends; `sent`, when
  // given, is the first read, already on its way.
  int readOn(std::int32_t lid, std::int32_t flags, char term,
             std::uint8_t* buffer, std::size_t capacity, std::size_t& written,
             const CallBudget& budget, std::optional<std::uint32_t> sent);
  int drain(std::int32_t lid, std::int32_t flags, char term,
            const CallBudget& budget, ShortPieces& shortPieces);
  // Forgets the connection and its links without a word to the unit, which
  // ends the links of a connection when it closes.
  void drop();
  core::Timing timing(const CallBudget& budget) const;

  const Options& options_;
  Resolver resolver_;
  sockaddr_in host_{};  // the unit's portmapper
  std::unique_ptr<rpc::Channel> core_;
  std::unique_ptr<rpc::Channel> config_;
  HandleTable links_;
};

}  // namespace vxi11
