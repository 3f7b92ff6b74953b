/*
 * Runs the operations on one gateway: connecting, linking devices, instrument I/O and
 * configuration. Those that talk to the unit take one CallBudget through their steps, so that
 * resolving, connecting and calling share a bound. An instrument operation goes from handle
 * through find() to a Link; a configuration operation gets its channel from configChannel() and
 * hands it to the config functions. links_ issues the handles and objects_ owns the Link of each,
 * so the two must change together. open() has to succeed before the rest can work, and drop()
 * empties the session.
 */
#include "vxi11/session.h"

#include <arpa/inet.h>

#include "vxi11/bus.h"
#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/vxi11.h"

namespace vxi11 {
namespace {

constexpr char kDefaultDevice[] = "inst0";

// A timeout counts as a loss too: disconnect() then stops, as ending the other links over the same
// connection could use up the rest of the time.
bool lostConnection(int status) {
  return status == VXI11_E_TIMEOUT || status == VXI11_E_DISCONNECTED;
}

// What a transfer of `bytes` adds to its call's bound: the time of the
// step that ends it (the unit programs before it answers) and a little for
// every VXI11_CHUNK_BYTES sent, whatever the chunks' size.
int transferExtraMs(const Options& options, std::size_t bytes) {
  // Rounds up to whole units: no bytes give 0, one byte gives 1, and 2 * VXI11_CHUNK_BYTES + 1
  // bytes give 3.
  const std::size_t units = (bytes + VXI11_CHUNK_BYTES - 1) / VXI11_CHUNK_BYTES;
  return options.programRpcMs() + static_cast<int>(units) * Options::kChunkMs;
}

}  // namespace

int Session::open(const std::string& host, const CallBudget& budget) {
  // The old connection and its handles go first, so even a failed open() leaves the session
  // disconnected.
  drop();
  in_addr address{};
  const int status = resolver_.resolve(host, budget.connectBy(), address);
  if (status != VXI11_OK) return status;
  sockaddr_in portmapper{};
  portmapper.sin_family = AF_INET;
  portmapper.sin_addr = address;
  portmapper.sin_port = htons(options_.portmapperPort);
  return Gateway::connect(portmapper, budget, gateway_);
}

int Session::configChannel(const CallBudget& budget,
                           std::shared_ptr<rpc::Channel>& out) {
  out.reset();
  if (!gateway_) return VXI11_E_NOT_CONNECTED;
  return gateway_->config(budget, out);
}

int Session::find(std::int32_t handle, Link*& out) {
  out = nullptr;
  // The handle is checked before the connection, so an unknown one is reported as such even
  // without a gateway. The Link stays owned by objects_; the pointer must not be used after
  // unlink() or drop().
  const auto it = objects_.find(handle);
  if (links_.find(handle) == nullptr || it == objects_.end())
    return VXI11_E_UNKNOWN_LINK;
  if (!gateway_) return VXI11_E_NOT_CONNECTED;
  out = it->second.get();
  return VXI11_OK;
}

int Session::linkDevice(const std::string& device, const LinkRequest& request,
                        std::int32_t& handle, const CallBudget& budget) {
  std::unique_ptr<Link> link;
  const int status =
      Link::create(gateway_, device, request.clientId, request.lockDevice,
                   request.lockTimeoutMs, budget, link);
  if (status != VXI11_OK) return status;
  // The caller gets a handle from the table, not the unit's own link id, and only after the link
  // was created; on failure the handle is untouched. lid() is read here because the next line
  // gives the link away.
  handle = links_.add({link->lid(), 0});
  objects_[handle] = std::move(link);
  return VXI11_OK;
}

int Session::linkHost(const std::string& host, const LinkRequest& request,
                      std::int32_t& handle) {
  // One budget covers name lookup, connection and first link together.
  const CallBudget budget(options_);
  int status = open(host, budget);
  if (status == VXI11_OK)
    status = linkDevice(kDefaultDevice, request, handle, budget);
  // A connection without its first link is of no use to the caller.
  if (status != VXI11_OK) drop();
  return status;
}

// Needs a connected session: it asks the gateway for the name of interface 0 and then links that
// name as a device, within the same budget.
int Session::linkInterface(const LinkRequest& request, std::int32_t& handle) {
  const CallBudget budget(options_);
  std::string device;
  const int status = interfaceNameBy(0, device, budget);
  if (status != VXI11_OK) return status;
  // An empty name cannot be linked, so a successful reply without one is treated as malformed.
  if (device.empty()) return VXI11_E_BAD_REPLY;
  return linkDevice(device, request, handle, budget);
}

int Session::unlink(std::int32_t handle) {
  const CallBudget budget(options_);
  const auto it = objects_.find(handle);
  if (links_.find(handle) == nullptr || it == objects_.end())
    return VXI11_E_UNKNOWN_LINK;
  // The link is taken out of both tables before the unit is asked, so the handle is gone whatever
  // destroy() returns. It must be moved out first, as erasing the entry would free it.
  std::unique_ptr<Link> link = std::move(it->second);
  objects_.erase(it);
  links_.remove(handle);
  if (!gateway_) return VXI11_E_NOT_CONNECTED;
  int left = 0;
  return link->destroy(budget, left);
}

void Session::drop() {
  // Links are freed before the session lets go of the gateway they were created with.
  objects_.clear();
  links_.clear();
  gateway_.reset();
}

int Session::disconnect() {
  const CallBudget budget(options_);
  if (gateway_) {
    // The links share the call's one bound; those it does not reach end
    // with the connection.
    for (const std::int32_t handle : links_.handles()) {
      if (gateway_->broken() || budget.over()) break;
      int left = 0;
      // at() relies on the two tables agreeing: a handle in links_ without its object would throw.
      // An error other than a lost connection does not stop the loop, and the next link is still
      // tried.
      const int status = objects_.at(handle)->destroy(budget, left);
      if (lostConnection(status)) break;
    }
  }
  drop();
  // Succeeds even if links could not be ended or there was no connection, since the session is
  // empty either way.
  return VXI11_OK;
}

int Session::write(std::int32_t handle, std::int32_t flags,
                   const std::uint8_t* data, std::size_t size) {
  const CallBudget budget(options_);
  Link* link = nullptr;
  const int status = find(handle, link);
  if (status != VXI11_OK) return status;
  // The count is not passed on; the caller learns only the status.
  std::size_t written = 0;
  return link->write(flags, data, size, (flags & VXI11_FLAG_END) != 0, budget,
                     nullptr, written);
}

int Session::read(std::int32_t handle, std::int32_t flags, std::uint8_t* buffer,
                  std::size_t capacity, std::size_t& written, char term) {
  const CallBudget budget(options_);
  // Cleared before the lookup, so a bad handle also leaves a count of 0.
  written = 0;
  Link* link = nullptr;
  const int status = find(handle, link);
  if (status != VXI11_OK) return status;
  int reason = 0;
  return link->read(flags, term, buffer, capacity, written, reason, true,
                    budget, nullptr);
}

int Session::query(std::int32_t handle, const std::uint8_t* data,
                   std::size_t size, std::int32_t flags, std::uint8_t* buffer,
                   std::size_t capacity, std::size_t& written, char term) {
  // The write's RPC and the read's, each with its full time.
  const CallBudget budget(options_, options_.rpcTimeoutMs());
  written = 0;
  Link* link = nullptr;
  const int status = find(handle, link);
  if (status != VXI11_OK) return status;
  int reason = 0;
  return link->query(data, size, flags, term, buffer, capacity, written, reason,
                     true, budget, nullptr);
}

int Session::busStatus(std::int32_t handle, std::int32_t which,
                       std::int32_t& value) {
  const CallBudget budget(options_);
  Link* link = nullptr;
  const int status = find(handle, link);
  if (status != VXI11_OK) return status;
  return bus::status(*link, which, value, budget);
}

// Takes the caller's budget, so that linkInterface() can spend a single bound on the name and the
// link.
int Session::interfaceNameBy(std::int32_t which, std::string& name,
                             const CallBudget& budget) {
  std::shared_ptr<rpc::Channel> ch;
  const int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  return config::interfaceName(*ch, budget.rpcBy(), which, name);
}

int Session::interfaceName(std::int32_t which, std::string& name) {
  return interfaceNameBy(which, name, CallBudget(options_));
}

int Session::macRead(config::Mac& mac) {
  const CallBudget budget(options_);
  std::shared_ptr<rpc::Channel> ch;
  const int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  return config::macRead(*ch, budget.rpcBy(), mac);
}

int Session::macWrite(const config::Mac& mac) {
  const CallBudget budget(options_);
  std::shared_ptr<rpc::Channel> ch;
  const int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  return config::macWrite(*ch, budget.rpcBy(), mac);
}

// Three steps tied together by the transfer id: flashBegin() announces header, length and
// checksum, sendChunks() sends the contents, flashEnd() closes. An error returns at once, without
// the later steps. The file must hold the header followed by header.length bytes.
int Session::flash(std::int32_t area, const image::Checked& image) {
  const CallBudget budget(options_,
                          transferExtraMs(options_, image.header.length));
  std::shared_ptr<rpc::Channel> ch;
  int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  std::uint32_t transfer = 0;
  status = config::flashBegin(*ch, budget.rpcBy(), area, image.file.data(),
                              proto::image::kHeaderSize, image.header.length,
                              image.header.crc32, transfer);
  if (status != VXI11_OK) return status;
  // The header has already gone with flashBegin(), so the chunks start right behind it.
  status = config::sendChunks(*ch, budget, GW_FLASH_CHUNK, transfer,
                              image.file.data() + proto::image::kHeaderSize,
                              image.header.length);
  if (status != VXI11_OK) return status;
  // The last step waits until programBy(), not rpcBy(), because the unit programs before it
  // answers.
  return config::flashEnd(*ch, budget.programBy(), transfer);
}

int Session::loadPages(const std::vector<web::Page>& pages) {
  std::size_t bytes = 0;
  for (const web::Page& page : pages) bytes += page.bytes.size();
  // Each page adds one chunk's time for its own announcement. Three pages that together fill two
  // and a half units get 3 + 3 times kChunkMs on top of programRpcMs().
  const CallBudget budget(
      options_, transferExtraMs(options_, bytes) +
                    static_cast<int>(pages.size()) * Options::kChunkMs);
  std::shared_ptr<rpc::Channel> ch;
  int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  std::uint32_t transfer = 0;
  status = config::webBegin(*ch, budget.rpcBy(),
                            static_cast<std::uint32_t>(pages.size()), transfer);
  if (status != VXI11_OK) return status;
  for (const web::Page& page : pages) {
    const auto length = static_cast<std::uint32_t>(page.bytes.size());
    // A page's name, length and checksum go ahead of its contents, and its chunks are finished
    // before the next page is announced; all pages share one transfer id.
    status = config::webPage(*ch, budget.rpcBy(), transfer, page.name, length,
                             proto::image::crc32(page.bytes.data(), length));
    if (status != VXI11_OK) return status;
    status = config::sendChunks(*ch, budget, GW_WEB_CHUNK, transfer,
                                page.bytes.data(), length);
    if (status != VXI11_OK) return status;
  }
  return config::webEnd(*ch, budget.programBy(), transfer);
}

int Session::commit() {
  const CallBudget budget(options_);
  std::shared_ptr<rpc::Channel> ch;
  const int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  return config::commit(*ch, budget.rpcBy());
}

int Session::reboot() {
  const CallBudget budget(options_);
  std::shared_ptr<rpc::Channel> ch;
  const int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  // The connection and the handles are left as they are; disconnect() or a new open() clears them.
  return config::reboot(*ch, budget.rpcBy());
}

}  // namespace vxi11
