#include "vxi11/session.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "vxi11/portmap_client.h"
#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace vxi11 {
namespace {

constexpr char kDefaultDevice[] = "inst0";
// VXI-11 requires every device to take writes of at least this size.
constexpr std::uint32_t kMinRecvSize = 1024;
// What the read of a reply's unwanted tail asks for at a time.
constexpr std::uint32_t kDrainRequest = 4096;

bool lostConnection(int status) {
  return status == VXI11_E_TIMEOUT || status == VXI11_E_DISCONNECTED;
}

// What a transfer of `bytes` adds to its call's bound: the time of the
// step that ends it (the unit programs before it answers) and a little for
// every VXI11_CHUNK_BYTES sent, whatever the chunks' size.
int transferExtraMs(const Options& options, std::size_t bytes) {
  const std::size_t units = (bytes + VXI11_CHUNK_BYTES - 1) / VXI11_CHUNK_BYTES;
  return options.programRpcMs() + static_cast<int>(units) * Options::kChunkMs;
}

}  // namespace

// A unit that answers a read or a write a sliver at a time is not
// answering sanely, however fast it does so: the call ends at the
// kMaxShort-th answer that moved fewer than kMinPiece bytes (or fewer than
// were asked for, when that is less) without ending the reply.
class Session::ShortPieces {
 public:
  static constexpr std::size_t kMinPiece = VXI11_MIN_PIECE;
  static constexpr int kMaxShort = VXI11_MAX_SHORT_PIECES;

  // True when this answer of `moved` bytes, of `asked`, is one too many.
  bool tooMany(std::size_t moved, std::size_t asked) {
    return moved < std::min(asked, kMinPiece) && ++count_ >= kMaxShort;
  }

 private:
  int count_ = 0;
};

core::Timing Session::timing(const CallBudget& budget) const {
  const auto by = budget.rpcBy();
  return core::Timing{budget.unitIoMs(by), by};
}

int Session::openProgram(std::uint32_t prog, std::uint32_t vers,
                         const CallBudget& budget,
                         std::unique_ptr<rpc::Channel>& out) const {
  std::uint16_t port = 0;
  const auto by = budget.connectBy();
  const int status = portmap::getTcpPort(host_, prog, vers, by, port);
  if (status != VXI11_OK) return status;
  sockaddr_in to = host_;
  to.sin_port = htons(port);
  return rpc::Channel::open(to, prog, vers, by, out);
}

int Session::open(const std::string& host, const CallBudget& budget) {
  drop();
  in_addr address{};
  const int status = resolver_.resolve(host, budget.connectBy(), address);
  if (status != VXI11_OK) return status;
  host_ = sockaddr_in{};
  host_.sin_family = AF_INET;
  host_.sin_addr = address;
  host_.sin_port = htons(options_.portmapperPort);
  return openProgram(DEVICE_CORE, DEVICE_CORE_VERSION, budget, core_);
}

int Session::configChannel(const CallBudget& budget, rpc::Channel*& out) {
  out = nullptr;
  if (!core_) return VXI11_E_NOT_CONNECTED;
  if (!config_) {
    const int status =
        openProgram(GW_CONFIG_PROG, GW_CONFIG_VERS, budget, config_);
    if (status != VXI11_OK) return status;
  }
  out = config_.get();
  return VXI11_OK;
}

int Session::linkDevice(const std::string& device, const LinkRequest& request,
                        std::int32_t& handle, const CallBudget& budget) {
  core::LinkReply reply;
  const int status = core::createLink(*core_, timing(budget), request.clientId,
                                      request.lockDevice, request.lockTimeoutMs,
                                      device, reply);
  if (status != VXI11_OK) return status;
  handle = links_.add({reply.lid, reply.maxRecvSize});
  return VXI11_OK;
}

int Session::linkHost(const std::string& host, const LinkRequest& request,
                      std::int32_t& handle) {
  const CallBudget budget(options_);
  int status = open(host, budget);
  if (status == VXI11_OK)
    status = linkDevice(kDefaultDevice, request, handle, budget);
  // A connection without its first link is of no use to the caller.
  if (status != VXI11_OK) drop();
  return status;
}

int Session::linkInterface(const LinkRequest& request, std::int32_t& handle) {
  const CallBudget budget(options_);
  std::string device;
  const int status = interfaceNameBy(0, device, budget);
  if (status != VXI11_OK) return status;
  if (device.empty()) return VXI11_E_BAD_REPLY;
  return linkDevice(device, request, handle, budget);
}

int Session::unlink(std::int32_t handle) {
  const CallBudget budget(options_);
  const HandleTable::Link* link = links_.find(handle);
  if (link == nullptr) return VXI11_E_UNKNOWN_LINK;
  const std::int32_t lid = link->lid;
  links_.remove(handle);
  if (!core_) return VXI11_E_NOT_CONNECTED;
  return core::destroyLink(*core_, timing(budget), lid);
}

void Session::drop() {
  links_.clear();
  config_.reset();
  core_.reset();
}

int Session::disconnect() {
  const CallBudget budget(options_);
  if (core_) {
    // The links share the call's one bound; those it does not reach end
    // with the connection.
    for (const std::int32_t handle : links_.handles()) {
      if (core_->broken() || budget.over()) break;
      const int status =
          core::destroyLink(*core_, timing(budget), links_.find(handle)->lid);
      if (lostConnection(status)) break;
    }
  }
  drop();
  return VXI11_OK;
}

int Session::write(std::int32_t handle, std::int32_t flags,
                   const std::uint8_t* data, std::size_t size) {
  const CallBudget budget(options_);
  const HandleTable::Link* link = links_.find(handle);
  if (link == nullptr) return VXI11_E_UNKNOWN_LINK;
  if (!core_) return VXI11_E_NOT_CONNECTED;
  return writeAll(*link, flags, data, size, budget);
}

std::size_t Session::writeChunk(const HandleTable::Link& link) {
  return std::clamp<std::uint32_t>(link.maxRecvSize, kMinRecvSize,
                                   VXI11_MAX_DATA);
}

int Session::writeAll(const HandleTable::Link& link, std::int32_t flags,
                      const std::uint8_t* data, std::size_t size,
                      const CallBudget& budget) {
  const std::size_t chunk = writeChunk(link);
  ShortPieces shortPieces;
  std::size_t offset = 0;
  do {
    const std::size_t n = std::min(chunk, size - offset);
    const bool last = offset + n == size;
    std::int32_t chunkFlags = flags & ~VXI11_FLAG_END;
    if (last && (flags & VXI11_FLAG_END)) chunkFlags |= VXI11_FLAG_END;
    std::uint32_t accepted = 0;
    const int status =
        core::deviceWrite(*core_, timing(budget), link.lid, chunkFlags,
                          data + offset, n, accepted);
    if (status != VXI11_OK) return status;
    // More than was sent, or no progress at all, is no sane answer.
    if (accepted > n || (accepted == 0 && n > 0)) return VXI11_E_BAD_REPLY;
    offset += accepted;
    if (offset < size && shortPieces.tooMany(accepted, n))
      return VXI11_E_BAD_REPLY;
  } while (offset < size);
  return VXI11_OK;
}

int Session::read(std::int32_t handle, std::int32_t flags, std::uint8_t* buffer,
                  std::size_t capacity, std::size_t& written, char term) {
  const CallBudget budget(options_);
  written = 0;
  const HandleTable::Link* link = links_.find(handle);
  if (link == nullptr) return VXI11_E_UNKNOWN_LINK;
  if (!core_) return VXI11_E_NOT_CONNECTED;
  return readOn(link->lid, flags, term, buffer, capacity, written, budget,
                std::nullopt);
}

std::uint32_t Session::readRequest(std::size_t capacity, std::size_t written) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(capacity - written, VXI11_MAX_DATA));
}

int Session::readOn(std::int32_t lid, std::int32_t flags, char term,
                    std::uint8_t* buffer, std::size_t capacity,
                    std::size_t& written, const CallBudget& budget,
                    std::optional<std::uint32_t> sent) {
  const int ending = REASON_END | REASON_CHR;
  ShortPieces shortPieces;
  while (written < capacity) {
    const std::uint32_t request = readRequest(capacity, written);
    core::ReadReply reply;
    const int status =
        sent ? core::takeRead(*core_, budget.rpcBy(), *sent, reply)
             : core::deviceRead(*core_, timing(budget), lid, request, flags,
                                term, reply);
    sent.reset();
    if (status != VXI11_OK) return status;
    // Never more than the caller's buffer holds, whatever the unit sent.
    const std::size_t n = std::min(reply.data.size(), capacity - written);
    if (n > 0) std::memcpy(buffer + written, reply.data.data(), n);
    written += n;
    if (reply.reason & ending) return VXI11_OK;
    if (reply.data.empty() || shortPieces.tooMany(reply.data.size(), request))
      return VXI11_E_BAD_REPLY;
  }
  // The buffer is full and the reply goes on: read it to its end, so the
  // next query is not answered with this one's tail.
  return drain(lid, flags, term, budget, shortPieces);
}

int Session::query(std::int32_t handle, const std::uint8_t* data,
                   std::size_t size, std::int32_t flags, std::uint8_t* buffer,
                   std::size_t capacity, std::size_t& written, char term) {
  // The write's RPC and the read's, each with its full time.
  const CallBudget budget(options_, options_.rpcTimeoutMs());
  written = 0;
  const HandleTable::Link* link = links_.find(handle);
  if (link == nullptr) return VXI11_E_UNKNOWN_LINK;
  if (!core_) return VXI11_E_NOT_CONNECTED;
  const std::int32_t lid = link->lid;
  // A message that takes more than one write, or a read that could take
  // nothing, goes as the two calls would.
  if (size > writeChunk(*link) || capacity == 0) {
    const int status = writeAll(*link, VXI11_FLAG_END, data, size, budget);
    if (status != VXI11_OK) return status;
    return readOn(lid, flags, term, buffer, capacity, written, budget,
                  std::nullopt);
  }
  // The read goes out right behind the write, in the same segment; the
  // unit serves the calls of a connection in order, so the read finds the
  // write's reply.
  std::uint32_t writeXid = 0, readXid = 0;
  core_->hold();
  int status = core::sendWrite(*core_, timing(budget), lid, VXI11_FLAG_END,
                               data, size, writeXid);
  const int readSent =
      status == VXI11_OK
          ? core::sendRead(*core_, timing(budget), lid,
                           readRequest(capacity, 0), flags, term, readXid)
          : status;
  const int flushed = core_->flush(budget.rpcBy());
  if (status != VXI11_OK) return status;
  if (flushed != VXI11_OK) return flushed;
  if (readSent != VXI11_OK) {
    core_->forget(writeXid);
    return readSent;
  }
  std::uint32_t accepted = 0;
  status = core::takeWrite(*core_, budget.rpcBy(), writeXid, accepted);
  if (status == VXI11_OK && accepted == size)
    return readOn(lid, flags, term, buffer, capacity, written, budget, readXid);
  if (lostConnection(status)) {
    core_->forget(readXid);
    return status;
  }
  // The write failed or took part of the message, and the read went out
  // anyway: its answer (the unit's time-out, as nothing was asked) is taken
  // and dropped, so that it cannot take a later message's reply.
  core::ReadReply dropped;
  const int readStatus =
      core::takeRead(*core_, budget.rpcBy(), readXid, dropped);
  if (status != VXI11_OK) return status;
  if (accepted > size || accepted == 0) return VXI11_E_BAD_REPLY;
  if (lostConnection(readStatus)) return readStatus;
  status =
      writeAll(*link, VXI11_FLAG_END, data + accepted, size - accepted, budget);
  if (status != VXI11_OK) return status;
  return readOn(lid, flags, term, buffer, capacity, written, budget,
                std::nullopt);
}

int Session::drain(std::int32_t lid, std::int32_t flags, char term,
                   const CallBudget& budget, ShortPieces& shortPieces) {
  std::size_t discarded = 0;
  for (;;) {
    core::ReadReply reply;
    const int status = core::deviceRead(*core_, timing(budget), lid,
                                        kDrainRequest, flags, term, reply);
    if (status != VXI11_OK) return status;
    if (reply.reason & (REASON_END | REASON_CHR)) return VXI11_OK;
    discarded += reply.data.size();
    if (reply.data.empty() || discarded > VXI11_MAX_DATA ||
        shortPieces.tooMany(reply.data.size(), kDrainRequest))
      return VXI11_E_BAD_REPLY;
  }
}

int Session::busStatus(std::int32_t handle, std::int32_t which,
                       std::int32_t& value) {
  const CallBudget budget(options_);
  const HandleTable::Link* link = links_.find(handle);
  if (link == nullptr) return VXI11_E_UNKNOWN_LINK;
  if (!core_) return VXI11_E_NOT_CONNECTED;
  // A 16-bit value in network order each way.
  const std::vector<std::uint8_t> in{static_cast<std::uint8_t>(which >> 8),
                                     static_cast<std::uint8_t>(which)};
  std::vector<std::uint8_t> out;
  const int status = core::deviceDocmd(*core_, timing(budget), link->lid,
                                       DOCMD_BUS_STATUS, in, out);
  if (status != VXI11_OK) return status;
  if (out.size() == 2) {
    value = static_cast<std::int16_t>(out[0] << 8 | out[1]);
  } else if (out.size() == 4) {
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(out[0]) << 24 |
                                      out[1] << 16 | out[2] << 8 | out[3]);
  } else {
    return VXI11_E_BAD_REPLY;
  }
  return VXI11_OK;
}

int Session::interfaceNameBy(std::int32_t which, std::string& name,
                             const CallBudget& budget) {
  rpc::Channel* ch = nullptr;
  const int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  return config::interfaceName(*ch, budget.rpcBy(), which, name);
}

int Session::interfaceName(std::int32_t which, std::string& name) {
  return interfaceNameBy(which, name, CallBudget(options_));
}

int Session::macRead(config::Mac& mac) {
  const CallBudget budget(options_);
  rpc::Channel* ch = nullptr;
  const int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  return config::macRead(*ch, budget.rpcBy(), mac);
}

int Session::macWrite(const config::Mac& mac) {
  const CallBudget budget(options_);
  rpc::Channel* ch = nullptr;
  const int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  return config::macWrite(*ch, budget.rpcBy(), mac);
}

int Session::flash(std::int32_t area, const image::Checked& image) {
  const CallBudget budget(options_,
                          transferExtraMs(options_, image.header.length));
  rpc::Channel* ch = nullptr;
  int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  std::uint32_t transfer = 0;
  status = config::flashBegin(*ch, budget.rpcBy(), area, image.file.data(),
                              proto::image::kHeaderSize, image.header.length,
                              image.header.crc32, transfer);
  if (status != VXI11_OK) return status;
  status = config::sendChunks(*ch, budget, GW_FLASH_CHUNK, transfer,
                              image.file.data() + proto::image::kHeaderSize,
                              image.header.length);
  if (status != VXI11_OK) return status;
  return config::flashEnd(*ch, budget.programBy(), transfer);
}

int Session::loadPages(const std::vector<web::Page>& pages) {
  std::size_t bytes = 0;
  for (const web::Page& page : pages) bytes += page.bytes.size();
  const CallBudget budget(
      options_, transferExtraMs(options_, bytes) +
                    static_cast<int>(pages.size()) * Options::kChunkMs);
  rpc::Channel* ch = nullptr;
  int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  std::uint32_t transfer = 0;
  status = config::webBegin(*ch, budget.rpcBy(),
                            static_cast<std::uint32_t>(pages.size()), transfer);
  if (status != VXI11_OK) return status;
  for (const web::Page& page : pages) {
    const auto length = static_cast<std::uint32_t>(page.bytes.size());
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
  rpc::Channel* ch = nullptr;
  const int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  return config::commit(*ch, budget.rpcBy());
}

int Session::reboot() {
  const CallBudget budget(options_);
  rpc::Channel* ch = nullptr;
  const int status = configChannel(budget, ch);
  if (status != VXI11_OK) return status;
  return config::reboot(*ch, budget.rpcBy());
}

}  // namespace vxi11
