#include "vxi11/session.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <cstring>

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

}  // namespace

int resolveHost(const std::string& host, in_addr& address) {
  if (host.empty()) return VXI11_E_HOST;
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return VXI11_OK;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 ||
      result == nullptr)
    return VXI11_E_HOST;
  address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
  freeaddrinfo(result);
  return VXI11_OK;
}

core::Timing Session::timing() const {
  return core::Timing{static_cast<std::uint32_t>(options_.ioTimeoutMs),
                      options_.rpcTimeoutMs()};
}

int Session::openProgram(std::uint32_t prog, std::uint32_t vers,
                         std::unique_ptr<rpc::Channel>& out) const {
  std::uint16_t port = 0;
  const int status =
      portmap::getTcpPort(host_, prog, vers, options_.connectTimeoutMs,
                          options_.rpcTimeoutMs(), port);
  if (status != VXI11_OK) return status;
  sockaddr_in to = host_;
  to.sin_port = htons(port);
  return rpc::Channel::open(to, prog, vers, options_.connectTimeoutMs, out);
}

int Session::open(const std::string& host) {
  disconnect();
  in_addr address{};
  const int status = resolveHost(host, address);
  if (status != VXI11_OK) return status;
  host_ = sockaddr_in{};
  host_.sin_family = AF_INET;
  host_.sin_addr = address;
  host_.sin_port = htons(options_.portmapperPort);
  return openProgram(DEVICE_CORE, DEVICE_CORE_VERSION, core_);
}

int Session::configChannel(rpc::Channel*& out) {
  out = nullptr;
  if (!core_) return VXI11_E_NOT_CONNECTED;
  if (!config_) {
    const int status = openProgram(GW_CONFIG_PROG, GW_CONFIG_VERS, config_);
    if (status != VXI11_OK) return status;
  }
  out = config_.get();
  return VXI11_OK;
}

int Session::linkDevice(const std::string& device, const LinkRequest& request,
                        std::int32_t& handle) {
  core::LinkReply reply;
  const int status =
      core::createLink(*core_, timing(), request.clientId, request.lockDevice,
                       request.lockTimeoutMs, device, reply);
  if (status != VXI11_OK) return status;
  handle = links_.add({reply.lid, reply.maxRecvSize});
  return VXI11_OK;
}

int Session::linkHost(const std::string& host, const LinkRequest& request,
                      std::int32_t& handle) {
  int status = open(host);
  if (status == VXI11_OK) status = linkDevice(kDefaultDevice, request, handle);
  // A connection without its first link is of no use to the caller.
  if (status != VXI11_OK) disconnect();
  return status;
}

int Session::linkInterface(const LinkRequest& request, std::int32_t& handle) {
  std::string device;
  const int status = interfaceName(0, device);
  if (status != VXI11_OK) return status;
  if (device.empty()) return VXI11_E_BAD_REPLY;
  return linkDevice(device, request, handle);
}

int Session::unlink(std::int32_t handle) {
  const HandleTable::Link* link = links_.find(handle);
  if (link == nullptr) return VXI11_E_UNKNOWN_LINK;
  const std::int32_t lid = link->lid;
  links_.remove(handle);
  if (!core_) return VXI11_E_NOT_CONNECTED;
  return core::destroyLink(*core_, timing(), lid);
}

int Session::disconnect() {
  if (core_) {
    for (const std::int32_t handle : links_.handles()) {
      // A unit that no longer answers gets no further calls.
      if (core_->broken()) break;
      const int status =
          core::destroyLink(*core_, timing(), links_.find(handle)->lid);
      if (lostConnection(status)) break;
    }
  }
  links_.clear();
  config_.reset();
  core_.reset();
  return VXI11_OK;
}

int Session::write(std::int32_t handle, std::int32_t flags,
                   const std::uint8_t* data, std::size_t size) {
  const HandleTable::Link* link = links_.find(handle);
  if (link == nullptr) return VXI11_E_UNKNOWN_LINK;
  if (!core_) return VXI11_E_NOT_CONNECTED;
  const std::size_t chunk = std::clamp<std::uint32_t>(
      link->maxRecvSize, kMinRecvSize, VXI11_MAX_DATA);
  std::size_t offset = 0;
  do {
    const std::size_t n = std::min(chunk, size - offset);
    const bool last = offset + n == size;
    std::int32_t chunkFlags = flags & ~VXI11_FLAG_END;
    if (last && (flags & VXI11_FLAG_END)) chunkFlags |= VXI11_FLAG_END;
    std::uint32_t accepted = 0;
    const int status = core::deviceWrite(
        *core_, timing(), link->lid, chunkFlags, data + offset, n, accepted);
    if (status != VXI11_OK) return status;
    // More than was sent, or no progress at all, is no sane answer.
    if (accepted > n || (accepted == 0 && n > 0)) return VXI11_E_BAD_REPLY;
    offset += accepted;
  } while (offset < size);
  return VXI11_OK;
}

int Session::read(std::int32_t handle, std::int32_t flags, std::uint8_t* buffer,
                  std::size_t capacity, std::size_t& written, char term) {
  written = 0;
  const HandleTable::Link* link = links_.find(handle);
  if (link == nullptr) return VXI11_E_UNKNOWN_LINK;
  if (!core_) return VXI11_E_NOT_CONNECTED;
  const std::int32_t lid = link->lid;
  const int ending = REASON_END | REASON_CHR;
  while (written < capacity) {
    const auto request = static_cast<std::uint32_t>(
        std::min<std::size_t>(capacity - written, VXI11_MAX_DATA));
    core::ReadReply reply;
    const int status =
        core::deviceRead(*core_, timing(), lid, request, flags, term, reply);
    if (status != VXI11_OK) return status;
    // Never more than the caller's buffer holds, whatever the unit sent.
    const std::size_t n = std::min(reply.data.size(), capacity - written);
    if (n > 0) std::memcpy(buffer + written, reply.data.data(), n);
    written += n;
    if (reply.reason & ending) return VXI11_OK;
    if (reply.data.empty()) return VXI11_E_BAD_REPLY;
  }
  // The buffer is full and the reply goes on: read it to its end, so the
  // next query is not answered with this one's tail.
  return drain(lid, flags, term);
}

int Session::drain(std::int32_t lid, std::int32_t flags, char term) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(options_.rpcTimeoutMs());
  std::size_t discarded = 0;
  for (;;) {
    core::ReadReply reply;
    const int status = core::deviceRead(*core_, timing(), lid, kDrainRequest,
                                        flags, term, reply);
    if (status != VXI11_OK) return status;
    if (reply.reason & (REASON_END | REASON_CHR)) return VXI11_OK;
    discarded += reply.data.size();
    if (reply.data.empty() || discarded > VXI11_MAX_DATA ||
        Clock::now() > deadline)
      return VXI11_E_BAD_REPLY;
  }
}

int Session::busStatus(std::int32_t handle, std::int32_t which,
                       std::int32_t& value) {
  const HandleTable::Link* link = links_.find(handle);
  if (link == nullptr) return VXI11_E_UNKNOWN_LINK;
  if (!core_) return VXI11_E_NOT_CONNECTED;
  // A 16-bit value in network order each way.
  const std::vector<std::uint8_t> in{static_cast<std::uint8_t>(which >> 8),
                                     static_cast<std::uint8_t>(which)};
  std::vector<std::uint8_t> out;
  const int status =
      core::deviceDocmd(*core_, timing(), link->lid, DOCMD_BUS_STATUS, in, out);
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

int Session::interfaceName(std::int32_t which, std::string& name) {
  rpc::Channel* ch = nullptr;
  const int status = configChannel(ch);
  if (status != VXI11_OK) return status;
  return config::interfaceName(*ch, options_.rpcTimeoutMs(), which, name);
}

int Session::macRead(config::Mac& mac) {
  rpc::Channel* ch = nullptr;
  const int status = configChannel(ch);
  if (status != VXI11_OK) return status;
  return config::macRead(*ch, options_.rpcTimeoutMs(), mac);
}

int Session::macWrite(const config::Mac& mac) {
  rpc::Channel* ch = nullptr;
  const int status = configChannel(ch);
  if (status != VXI11_OK) return status;
  return config::macWrite(*ch, options_.rpcTimeoutMs(), mac);
}

int Session::flash(std::int32_t area, const image::Checked& image) {
  rpc::Channel* ch = nullptr;
  int status = configChannel(ch);
  if (status != VXI11_OK) return status;
  const int ms = options_.rpcTimeoutMs();
  std::uint32_t transfer = 0;
  status =
      config::flashBegin(*ch, ms, area, image.file.data(), image::kHeaderSize,
                         image.header.length, image.header.crc32, transfer);
  if (status != VXI11_OK) return status;
  const std::uint8_t* payload = image.file.data() + image::kHeaderSize;
  for (std::size_t offset = 0; offset < image.header.length;
       offset += GW_MAX_CHUNK) {
    const std::size_t n =
        std::min<std::size_t>(GW_MAX_CHUNK, image.header.length - offset);
    status = config::flashChunk(*ch, ms, transfer,
                                static_cast<std::uint32_t>(offset),
                                payload + offset, n);
    if (status != VXI11_OK) return status;
  }
  return config::flashEnd(*ch, ms, transfer);
}

int Session::loadPages(const std::vector<web::Page>& pages) {
  rpc::Channel* ch = nullptr;
  int status = configChannel(ch);
  if (status != VXI11_OK) return status;
  const int ms = options_.rpcTimeoutMs();
  std::uint32_t transfer = 0;
  status = config::webBegin(*ch, ms, static_cast<std::uint32_t>(pages.size()),
                            transfer);
  if (status != VXI11_OK) return status;
  for (const web::Page& page : pages) {
    const auto length = static_cast<std::uint32_t>(page.bytes.size());
    status = config::webPage(*ch, ms, transfer, page.name, length,
                             image::crc32(page.bytes.data(), length));
    if (status != VXI11_OK) return status;
    for (std::size_t offset = 0; offset < length; offset += GW_MAX_CHUNK) {
      const std::size_t n =
          std::min<std::size_t>(GW_MAX_CHUNK, length - offset);
      status = config::webChunk(*ch, ms, transfer,
                                static_cast<std::uint32_t>(offset),
                                page.bytes.data() + offset, n);
      if (status != VXI11_OK) return status;
    }
  }
  return config::webEnd(*ch, ms, transfer);
}

int Session::commit() {
  rpc::Channel* ch = nullptr;
  const int status = configChannel(ch);
  if (status != VXI11_OK) return status;
  return config::commit(*ch, options_.rpcTimeoutMs());
}

int Session::reboot() {
  rpc::Channel* ch = nullptr;
  const int status = configChannel(ch);
  if (status != VXI11_OK) return status;
  return config::reboot(*ch, options_.rpcTimeoutMs());
}

}  // namespace vxi11
