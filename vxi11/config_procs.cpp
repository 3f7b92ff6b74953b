/*
 * Wraps each configuration procedure in one function that fills the XDR arguments, makes the call
 * and folds two results into one status: first the RPC's outcome, then the unit's own answer.
 * Uploads need an order. flashBegin() or webBegin() yields a transfer number, which sendChunks(),
 * webPage() and the matching end function carry back to the unit. sendChunks() differs from the
 * rest in that it has several calls under way on the channel at once.
 */
#include "vxi11/config_procs.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/vxi11.h"

namespace vxi11::config {
namespace {

// The unit's status from a bare-status result, once the call went through.
int unitStatus(int callStatus, int result) {
  // The unit's result means something only if the call went through, so a failed call wins and
  // result is not looked at.
  return callStatus != VXI11_OK ? callStatus : rpc::fromUnit(result);
}

// The procedures whose result is a bare status.
template <typename In>
int statusCall(rpc::Channel& ch, std::uint32_t proc,
               bool_t (*inProc)(XDR*, In*), const In& in,
               proto::Clock::time_point deadline) {
  int result = 0;
  const int status =
      rpc::invoke(ch, proc, inProc, in, xdr_int, result, deadline);
  return unitStatus(status, result);
}

// For procedures without arguments, such as commit() and reboot().
int statusCall(rpc::Channel& ch, std::uint32_t proc,
               proto::Clock::time_point deadline) {
  int result = 0;
  const int status = rpc::invoke(ch, proc, xdr_int, result, deadline);
  return unitStatus(status, result);
}

// A chunk's arguments without its bytes, which Channel::sendWithBytes()
// sends from where they lie.
gw_chunk_args chunkArgs(std::uint32_t transfer, std::uint32_t offset) {
  gw_chunk_args in{};
  in.transfer = transfer;
  in.offset = offset;
  return in;
}

}  // namespace

// name is empty after any failure, whether of the call or of the unit.
int interfaceName(rpc::Channel& ch, proto::Clock::time_point deadline,
                  std::int32_t which, std::string& name) {
  name.clear();
  int in = which;
  gw_name_result resp;
  int status = rpc::invoke(ch, GW_INTERFACE_NAME, xdr_int, in,
                           xdr_gw_name_result, resp, deadline);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.status);
  // The decoder bounds the name by GW_MAX_NAME.
  if (status == VXI11_OK && resp.name != nullptr)
    name.assign(resp.name, strnlen(resp.name, GW_MAX_NAME));
  // Frees what the decoder allocated, so it has to come after the name is copied out; the status
  // was taken before as well.
  rpc::release(xdr_gw_name_result, resp);
  return status;
}

// When the call went through, mac is overwritten whatever the unit's status, so use it after
// VXI11_OK alone.
int macRead(rpc::Channel& ch, proto::Clock::time_point deadline, Mac& mac) {
  gw_mac_result resp;
  int status = rpc::invoke(ch, GW_MAC_READ, xdr_gw_mac_result, resp, deadline);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.status);
  std::memcpy(mac.data(), resp.mac, mac.size());
  rpc::release(xdr_gw_mac_result, resp);
  return status;
}

int macWrite(rpc::Channel& ch, proto::Clock::time_point deadline,
             const Mac& mac) {
  gw_mac_args in{};
  std::memcpy(in.mac, mac.data(), mac.size());
  return statusCall(ch, GW_MAC_WRITE, xdr_gw_mac_args, in, deadline);
}

// header is the image's header, sent inside this call, and the transfer number for the later steps
// comes back in transfer. It stays 0 if the call itself fails.
int flashBegin(rpc::Channel& ch, proto::Clock::time_point deadline,
               std::int32_t area, const std::uint8_t* header,
               std::size_t headerSize, std::uint32_t length,
               std::uint32_t crc32, std::uint32_t& transfer) {
  transfer = 0;
  gw_flash_begin_args in{};
  in.area = area;
  in.header.header_len = static_cast<u_int>(headerSize);
  // The XDR struct has no const pointer; encoding only reads the bytes, so the cast does not lead
  // to a write.
  in.header.header_val =
      const_cast<char*>(reinterpret_cast<const char*>(header));
  in.length = length;
  in.crc32 = crc32;
  gw_begin_result resp;
  int status = rpc::invoke(ch, GW_FLASH_BEGIN, xdr_gw_flash_begin_args, in,
                           xdr_gw_begin_result, resp, deadline);
  if (status != VXI11_OK) return status;
  transfer = resp.transfer;
  return rpc::fromUnit(resp.status);
}

// With size 0 nothing is sent and the result is VXI11_OK.
int sendChunks(rpc::Channel& ch, const CallBudget& budget, std::uint32_t proc,
               std::uint32_t transfer, const std::uint8_t* data,
               std::size_t size) {
  // Chunks ahead of their replies keep the line busy: waiting for each
  // reply before the next chunk left it idle a round trip per chunk.
  std::deque<std::uint32_t> inFlight;
  // Waits for the reply to the chunk sent first, which keeps the statuses in sending order. The
  // xid is popped even when the wait fails, so the clean-up at the end deals only with replies
  // nobody has asked for.
  const auto takeOldest = [&] {
    int result = 0;
    const int status = ch.receive(inFlight.front(), proto::xdrProc(xdr_int),
                                  &result, budget.rpcBy());
    inFlight.pop_front();
    return unitStatus(status, result);
  };
  int status = VXI11_OK;
  for (std::size_t offset = 0; offset < size && status == VXI11_OK;) {
    // The window is full, so one reply has to come in before another chunk goes out: with a window
    // of 4, the fifth chunk waits for the first one's reply.
    if (inFlight.size() == GW_MAX_IN_FLIGHT) {
      status = takeOldest();
      if (status != VXI11_OK) break;
    }
    // The last chunk may be short: with a GW_MAX_CHUNK of 1000, 2500 bytes go out as 1000, 1000
    // and 500 at offsets 0, 1000 and 2000.
    const std::size_t n = std::min<std::size_t>(GW_MAX_CHUNK, size - offset);
    const gw_chunk_args in =
        chunkArgs(transfer, static_cast<std::uint32_t>(offset));
    std::uint32_t xid = 0;
    status = ch.sendWithBytes(proc, proto::xdrProc(xdr_gw_chunk_args), &in,
                              data + offset, n, budget.rpcBy(), xid);
    // A chunk that failed to go out is not queued, as no reply is to be awaited for it.
    if (status == VXI11_OK) inFlight.push_back(xid);
    offset += n;
  }
  while (status == VXI11_OK && !inFlight.empty()) status = takeOldest();
  // Empty after a full success. After an error it tells the channel which replies to drop, so that
  // they are not left over for the calls that follow.
  for (const std::uint32_t xid : inFlight) ch.forget(xid);
  return status;
}

int flashEnd(rpc::Channel& ch, proto::Clock::time_point deadline,
             std::uint32_t transfer) {
  u_int in = transfer;
  return statusCall(ch, GW_FLASH_END, xdr_u_int, in, deadline);
}

// count is sent as the number of pages; the transfer number returned covers them all, and
// webPage() announces each by name, length and CRC.
int webBegin(rpc::Channel& ch, proto::Clock::time_point deadline,
             std::uint32_t count, std::uint32_t& transfer) {
  transfer = 0;
  u_int in = count;
  gw_begin_result resp;
  int status = rpc::invoke(ch, GW_WEB_BEGIN, xdr_u_int, in, xdr_gw_begin_result,
                           resp, deadline);
  if (status != VXI11_OK) return status;
  transfer = resp.transfer;
  return rpc::fromUnit(resp.status);
}

// name has to be NUL-terminated for the XDR string, which c_str() gives; a NUL inside the name
// would end it early.
int webPage(rpc::Channel& ch, proto::Clock::time_point deadline,
            std::uint32_t transfer, const std::string& name,
            std::uint32_t length, std::uint32_t crc32) {
  gw_page_args in{};
  in.transfer = transfer;
  in.name = const_cast<char*>(name.c_str());
  in.length = length;
  in.crc32 = crc32;
  return statusCall(ch, GW_WEB_PAGE, xdr_gw_page_args, in, deadline);
}

int webEnd(rpc::Channel& ch, proto::Clock::time_point deadline,
           std::uint32_t transfer) {
  u_int in = transfer;
  return statusCall(ch, GW_WEB_END, xdr_u_int, in, deadline);
}

int commit(rpc::Channel& ch, proto::Clock::time_point deadline) {
  return statusCall(ch, GW_COMMIT, deadline);
}

int reboot(rpc::Channel& ch, proto::Clock::time_point deadline) {
  return statusCall(ch, GW_REBOOT, deadline);
}

}  // namespace vxi11::config
