// One core channel connection of a plain libtirpc client, with the
// unit's procedures as calls that return its error code (-1 when the RPC
// itself failed, `stat` says how).
#pragma once

#include <string>

#include "rpc_client.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace gw::test {

class Core {
 public:
  explicit Core(std::uint16_t port)
      : rpc(port, DEVICE_CORE, DEVICE_CORE_VERSION) {}

  int link(const std::string& device, int& lid) {
    Create_LinkParms p{};
    p.device = const_cast<char*>(device.c_str());
    Create_LinkResp r{};
    stat = rpc.call(CORE_CREATE_LINK, xdr_Create_LinkParms, &p,
                    xdr_Create_LinkResp, &r);
    lid = r.lid;
    maxRecvSize = r.maxRecvSize;
    return stat == RPC_SUCCESS ? r.error : -1;
  }
  int write(int lid, const std::string& data, unsigned& size,
            int flags = VXI11_FLAG_END) {
    Device_WriteParms p{};
    p.lid = lid;
    p.flags = flags;
    p.io_timeout = 1000;
    p.data.data_len = static_cast<u_int>(data.size());
    p.data.data_val = const_cast<char*>(data.data());
    Device_WriteResp r{};
    stat = rpc.call(CORE_DEVICE_WRITE, xdr_Device_WriteParms, &p,
                    xdr_Device_WriteResp, &r);
    size = r.size;
    return stat == RPC_SUCCESS ? r.error : -1;
  }
  int write(int lid, const std::string& data) {
    unsigned size = 0;
    return write(lid, data, size);
  }
  int read(int lid, unsigned requestSize, std::string& data, int& reason,
           int flags = 0, char term = '\n') {
    Device_ReadParms p{};
    p.lid = lid;
    p.requestSize = requestSize;
    p.io_timeout = 200;
    p.flags = flags;
    p.termChar = term;
    Device_ReadResp r{};
    stat = rpc.call(CORE_DEVICE_READ, xdr_Device_ReadParms, &p,
                    xdr_Device_ReadResp, &r);
    if (stat != RPC_SUCCESS) return -1;
    data.assign(r.data.data_val, r.data.data_len);
    reason = r.reason;
    const int error = r.error;
    rpc.release(xdr_Device_ReadResp, &r);
    return error;
  }
  // Bus status (device_docmd), its answer bytes thrown away.
  int busStatus(int lid) {
    Device_DocmdParms p{};
    p.lid = lid;
    p.cmd = DOCMD_BUS_STATUS;
    char which[2] = {0, 1};
    p.datasize = 2;
    p.data_in.data_in_len = 2;
    p.data_in.data_in_val = which;
    Device_DocmdResp r{};
    stat = rpc.call(CORE_DEVICE_DOCMD, xdr_Device_DocmdParms, &p,
                    xdr_Device_DocmdResp, &r);
    if (stat != RPC_SUCCESS) return -1;
    const int error = r.error;
    rpc.release(xdr_Device_DocmdResp, &r);
    return error;
  }
  int destroy(int lid) {
    Device_Error r{};
    stat = rpc.call(CORE_DESTROY_LINK, xdr_Device_Link, &lid, xdr_Device_Error,
                    &r);
    return stat == RPC_SUCCESS ? r.error : -1;
  }
  // Writes a query and reads its whole reply in one piece.
  std::string query(int lid, const std::string& command) {
    if (write(lid, command + "\n") != 0) return "<write failed>";
    std::string data;
    int reason = 0;
    if (read(lid, 1000, data, reason) != 0) return "<read failed>";
    return data;
  }

  RpcClient rpc;
  clnt_stat stat = RPC_SUCCESS;
  unsigned maxRecvSize = 0;
};

}  // namespace gw::test
