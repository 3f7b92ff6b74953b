#include "vxi11/core_procs.h"

#include "vxi11/proto/rpc/vxi11_core.h"

namespace vxi11::core {

int createLink(rpc::Channel& ch, const Timing& t, std::int32_t clientId,
               bool lockDevice, std::uint32_t lockTimeoutMs,
               const std::string& device, LinkReply& out) {
  Create_LinkParms in{};
  in.clientId = clientId;
  in.lockDevice = lockDevice ? TRUE : FALSE;
  in.lock_timeout = lockTimeoutMs;
  in.device = const_cast<char*>(device.c_str());
  Create_LinkResp resp;
  int status = rpc::invoke(ch, CORE_CREATE_LINK, xdr_Create_LinkParms, in,
                           xdr_Create_LinkResp, resp, t.deadline);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.error);
  out.lid = resp.lid;
  out.maxRecvSize = resp.maxRecvSize;
  rpc::release(xdr_Create_LinkResp, resp);
  return status;
}

int sendWrite(rpc::Channel& ch, const Timing& t, std::int32_t lid,
              std::int32_t flags, const std::uint8_t* data, std::size_t size,
              std::uint32_t& xid) {
  Device_WriteParms in{};
  in.lid = lid;
  in.io_timeout = t.ioMs;
  in.lock_timeout = 0;
  in.flags = flags;
  in.data.data_len = static_cast<u_int>(size);
  in.data.data_val = const_cast<char*>(reinterpret_cast<const char*>(data));
  return ch.send(CORE_DEVICE_WRITE, proto::xdrProc(xdr_Device_WriteParms), &in,
                 t.deadline, xid);
}

int takeWrite(rpc::Channel& ch, proto::Clock::time_point deadline,
              std::uint32_t xid, std::uint32_t& accepted) {
  accepted = 0;
  Device_WriteResp resp{};
  int status =
      ch.receive(xid, proto::xdrProc(xdr_Device_WriteResp), &resp, deadline);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.error);
  accepted = resp.size;
  rpc::release(xdr_Device_WriteResp, resp);
  return status;
}

int deviceWrite(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                std::int32_t flags, const std::uint8_t* data, std::size_t size,
                std::uint32_t& accepted) {
  accepted = 0;
  std::uint32_t xid = 0;
  const int status = sendWrite(ch, t, lid, flags, data, size, xid);
  if (status != VXI11_OK) return status;
  return takeWrite(ch, t.deadline, xid, accepted);
}

int sendRead(rpc::Channel& ch, const Timing& t, std::int32_t lid,
             std::uint32_t requestSize, std::int32_t flags, char termChar,
             std::uint32_t& xid) {
  Device_ReadParms in{};
  in.lid = lid;
  in.requestSize = requestSize;
  in.io_timeout = t.ioMs;
  in.lock_timeout = 0;
  in.flags = flags;
  in.termChar = termChar;
  return ch.send(CORE_DEVICE_READ, proto::xdrProc(xdr_Device_ReadParms), &in,
                 t.deadline, xid);
}

int takeRead(rpc::Channel& ch, proto::Clock::time_point deadline,
             std::uint32_t xid, ReadReply& out) {
  out = ReadReply{};
  Device_ReadResp resp{};
  int status =
      ch.receive(xid, proto::xdrProc(xdr_Device_ReadResp), &resp, deadline);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.error);
  out.reason = resp.reason;
  // The decoder already bounds data_len by VXI11_MAX_DATA.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(resp.data.data_val);
  if (bytes != nullptr) out.data.assign(bytes, bytes + resp.data.data_len);
  rpc::release(xdr_Device_ReadResp, resp);
  return status;
}

int deviceRead(rpc::Channel& ch, const Timing& t, std::int32_t lid,
               std::uint32_t requestSize, std::int32_t flags, char termChar,
               ReadReply& out) {
  out = ReadReply{};
  std::uint32_t xid = 0;
  const int status = sendRead(ch, t, lid, requestSize, flags, termChar, xid);
  if (status != VXI11_OK) return status;
  return takeRead(ch, t.deadline, xid, out);
}

int deviceDocmd(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                std::int32_t cmd, const std::vector<std::uint8_t>& data,
                std::vector<std::uint8_t>& out) {
  out.clear();
  Device_DocmdParms in{};
  in.lid = lid;
  in.flags = 0;
  in.io_timeout = t.ioMs;
  in.lock_timeout = 0;
  in.cmd = cmd;
  in.network_order = TRUE;
  in.datasize = static_cast<int>(data.size());
  in.data_in.data_in_len = static_cast<u_int>(data.size());
  in.data_in.data_in_val =
      const_cast<char*>(reinterpret_cast<const char*>(data.data()));
  Device_DocmdResp resp;
  int status = rpc::invoke(ch, CORE_DEVICE_DOCMD, xdr_Device_DocmdParms, in,
                           xdr_Device_DocmdResp, resp, t.deadline);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.error);
  const auto* bytes =
      reinterpret_cast<const std::uint8_t*>(resp.data_out.data_out_val);
  if (bytes != nullptr) out.assign(bytes, bytes + resp.data_out.data_out_len);
  rpc::release(xdr_Device_DocmdResp, resp);
  return status;
}

int destroyLink(rpc::Channel& ch, const Timing& t, std::int32_t lid) {
  Device_Link in = lid;
  Device_Error resp;
  int status = rpc::invoke(ch, CORE_DESTROY_LINK, xdr_Device_Link, in,
                           xdr_Device_Error, resp, t.deadline);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.error);
  rpc::release(xdr_Device_Error, resp);
  return status;
}

}  // namespace vxi11::core
