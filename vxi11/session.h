// The utility's session: one connection to one unit (core channel and,
// when first needed, the configuration service) and the links on it, for
// one caller thread.  It runs on the session API's layer: a Gateway and
// its Links, the same transport as every context's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vxi11/call_budget.h"
#include "vxi11/config_procs.h"
#include "vxi11/gateway.h"
#include "vxi11/handle_table.h"
#include "vxi11/image_check.h"
#include "vxi11/link.h"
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

  bool connected() const { return gateway_ != nullptr; }

 private:
  int open(const std::string& host, const CallBudget& budget);
  int configChannel(const CallBudget& budget,
                    std::shared_ptr<rpc::Channel>& out);
  int interfaceNameBy(std::int32_t which, std::string& name,
                      const CallBudget& budget);
  int linkDevice(const std::string& device, const LinkRequest& request,
                 std::int32_t& handle, const CallBudget& budget);
  // The link of a handle, or the status that says why there is none.
  int find(std::int32_t handle, Link*& out);
  // Forgets the connection and its links without a word to the unit, which
  // ends the links of a connection when it closes.
  void drop();

  const Options& options_;
  Resolver resolver_;
  std::shared_ptr<Gateway> gateway_;
  HandleTable links_;
  std::map<std::int32_t, std::unique_ptr<Link>> objects_;
};

}  // namespace vxi11
