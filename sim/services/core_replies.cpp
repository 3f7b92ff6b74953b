/*
 * Builds the core channel's replies: each function fills an XDR result struct on its stack and
 * hands it, with the matching encoder, to success. The structs live only until the return, so
 * success has to be done with them by then. A device error travels inside a successful RPC reply,
 * not as an RPC failure.
 */
#include "sim/services/core_replies.h"

#include "vxi11/proto/rpc/vxi11_core.h"

namespace gw::sim::services {

using rpc::success;
using rpc::xdrProc;

rpc::Outcome errorOnly(int error) {
  Device_Error e{error};
  return success(xdrProc(xdr_Device_Error), &e);
}

rpc::Outcome linkReply(int error, int lid, std::uint16_t abortPort,
                       std::uint32_t maxRecvSize) {
  Create_LinkResp r{};
  r.error = error;
  r.lid = lid;
  r.abortPort = abortPort;
  r.maxRecvSize = maxRecvSize;
  return success(xdrProc(xdr_Create_LinkResp), &r);
}

rpc::Outcome writeReply(int error, std::uint32_t size) {
  Device_WriteResp r{};
  r.error = error;
  r.size = size;
  return success(xdrProc(xdr_Device_WriteResp), &r);
}

rpc::Outcome readReply(int error, const std::string& data, int reason) {
  Device_ReadResp r{};
  r.error = error;
  r.reason = reason;
  r.data.data_len = static_cast<u_int>(data.size());
  // No copy is made here: the struct points into data, so the string must stay unchanged until
  // success returns.
  r.data.data_val = const_cast<char*>(data.data());
  return success(xdrProc(xdr_Device_ReadResp), &r);
}

rpc::Outcome readStbReply(int error, std::uint8_t stb) {
  Device_ReadStbResp r{};
  r.error = error;
  r.stb = stb;
  return success(xdrProc(xdr_Device_ReadStbResp), &r);
}

rpc::Outcome docmdReply(int error, const std::string& data) {
  Device_DocmdResp r{};
  r.error = error;
  r.data_out.data_out_len = static_cast<u_int>(data.size());
  r.data_out.data_out_val = const_cast<char*>(data.data());
  return success(xdrProc(xdr_Device_DocmdResp), &r);
}

}  // namespace gw::sim::services
