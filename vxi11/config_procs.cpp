#include "vxi11/config_procs.h"

#include <cstring>

#include "vxi11/rpc/gwconfig.h"
#include "vxi11/vxi11.h"

namespace vxi11::config {
namespace {

static_assert(kProgram == GW_CONFIG_PROG && kVersion == GW_CONFIG_VERS);
static_assert(kMaxChunk == GW_MAX_CHUNK && kMaxName == GW_MAX_NAME &&
              kMaxPage == GW_MAX_PAGE && kMaxPages == GW_MAX_PAGES);

template <typename F>
xdrproc_t xdr(F f) {
  // Through void(*)() since xdr_void takes no arguments at all.
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f));
}

template <typename Out>
int invoke(rpc::Channel& ch, std::uint32_t proc, xdrproc_t inProc,
           const void* in, xdrproc_t outProc, Out& out, int rpcMs) {
  std::memset(&out, 0, sizeof out);
  return ch.call(proc, inProc, in, outProc, &out, rpcMs);
}

// The procedures whose result is a bare status.
int statusCall(rpc::Channel& ch, std::uint32_t proc, xdrproc_t inProc,
               const void* in, int rpcMs) {
  int result = 0;
  const int status = invoke(ch, proc, inProc, in, xdr(xdr_int), result, rpcMs);
  return status != VXI11_OK ? status : rpc::fromUnit(result);
}

gw_chunk_args chunkArgs(std::uint32_t transfer, std::uint32_t offset,
                        const std::uint8_t* data, std::size_t size) {
  gw_chunk_args in{};
  in.transfer = transfer;
  in.offset = offset;
  in.data.data_len = static_cast<u_int>(size);
  in.data.data_val = const_cast<char*>(reinterpret_cast<const char*>(data));
  return in;
}

}  // namespace

int interfaceName(rpc::Channel& ch, int rpcMs, std::int32_t which,
                  std::string& name) {
  name.clear();
  int in = which;
  gw_name_result resp;
  int status = invoke(ch, GW_INTERFACE_NAME, xdr(xdr_int), &in,
                      xdr(xdr_gw_name_result), resp, rpcMs);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.status);
  // The decoder bounds the name by GW_MAX_NAME.
  if (status == VXI11_OK && resp.name != nullptr)
    name.assign(resp.name, strnlen(resp.name, kMaxName));
  rpc::Channel::release(xdr(xdr_gw_name_result), &resp);
  return status;
}

int macRead(rpc::Channel& ch, int rpcMs, Mac& mac) {
  gw_mac_result resp;
  int status = invoke(ch, GW_MAC_READ, xdr(xdr_void), nullptr,
                      xdr(xdr_gw_mac_result), resp, rpcMs);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.status);
  std::memcpy(mac.data(), resp.mac, mac.size());
  rpc::Channel::release(xdr(xdr_gw_mac_result), &resp);
  return status;
}

int macWrite(rpc::Channel& ch, int rpcMs, const Mac& mac) {
  gw_mac_args in{};
  std::memcpy(in.mac, mac.data(), mac.size());
  return statusCall(ch, GW_MAC_WRITE, xdr(xdr_gw_mac_args), &in, rpcMs);
}

int flashBegin(rpc::Channel& ch, int rpcMs, std::int32_t area,
               const std::uint8_t* header, std::size_t headerSize,
               std::uint32_t length, std::uint32_t crc32,
               std::uint32_t& transfer) {
  transfer = 0;
  gw_flash_begin_args in{};
  in.area = area;
  in.header.header_len = static_cast<u_int>(headerSize);
  in.header.header_val =
      const_cast<char*>(reinterpret_cast<const char*>(header));
  in.length = length;
  in.crc32 = crc32;
  gw_begin_result resp;
  int status = invoke(ch, GW_FLASH_BEGIN, xdr(xdr_gw_flash_begin_args), &in,
                      xdr(xdr_gw_begin_result), resp, rpcMs);
  if (status != VXI11_OK) return status;
  transfer = resp.transfer;
  return rpc::fromUnit(resp.status);
}

int flashChunk(rpc::Channel& ch, int rpcMs, std::uint32_t transfer,
               std::uint32_t offset, const std::uint8_t* data,
               std::size_t size) {
  const gw_chunk_args in = chunkArgs(transfer, offset, data, size);
  return statusCall(ch, GW_FLASH_CHUNK, xdr(xdr_gw_chunk_args), &in, rpcMs);
}

int flashEnd(rpc::Channel& ch, int rpcMs, std::uint32_t transfer) {
  u_int in = transfer;
  return statusCall(ch, GW_FLASH_END, xdr(xdr_u_int), &in, rpcMs);
}

int webBegin(rpc::Channel& ch, int rpcMs, std::uint32_t count,
             std::uint32_t& transfer) {
  transfer = 0;
  u_int in = count;
  gw_begin_result resp;
  int status = invoke(ch, GW_WEB_BEGIN, xdr(xdr_u_int), &in,
                      xdr(xdr_gw_begin_result), resp, rpcMs);
  if (status != VXI11_OK) return status;
  transfer = resp.transfer;
  return rpc::fromUnit(resp.status);
}

int webPage(rpc::Channel& ch, int rpcMs, std::uint32_t transfer,
            const std::string& name, std::uint32_t length,
            std::uint32_t crc32) {
  gw_page_args in{};
  in.transfer = transfer;
  in.name = const_cast<char*>(name.c_str());
  in.length = length;
  in.crc32 = crc32;
  return statusCall(ch, GW_WEB_PAGE, xdr(xdr_gw_page_args), &in, rpcMs);
}

int webChunk(rpc::Channel& ch, int rpcMs, std::uint32_t transfer,
             std::uint32_t offset, const std::uint8_t* data, std::size_t size) {
  const gw_chunk_args in = chunkArgs(transfer, offset, data, size);
  return statusCall(ch, GW_WEB_CHUNK, xdr(xdr_gw_chunk_args), &in, rpcMs);
}

int webEnd(rpc::Channel& ch, int rpcMs, std::uint32_t transfer) {
  u_int in = transfer;
  return statusCall(ch, GW_WEB_END, xdr(xdr_u_int), &in, rpcMs);
}

int commit(rpc::Channel& ch, int rpcMs) {
  return statusCall(ch, GW_COMMIT, xdr(xdr_void), nullptr, rpcMs);
}

int reboot(rpc::Channel& ch, int rpcMs) {
  return statusCall(ch, GW_REBOOT, xdr(xdr_void), nullptr, rpcMs);
}

}  // namespace vxi11::config
