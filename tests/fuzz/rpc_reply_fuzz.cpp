// The library's decoding of a reply record: the RPC reply header, then the
// result of the procedure that the first byte chooses, as rpcgen's code
// and the library's own bounds read it.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/rpc_channel.h"
#include "vxi11/vxi11.h"

namespace {

template <typename Out>
void decode(const char* record, std::size_t size, bool_t (*proc)(XDR*, Out*)) {
  std::uint32_t xid = 0;
  if (size >= 4) std::memcpy(&xid, record, 4);
  Out out;
  std::memset(&out, 0, sizeof out);
  const xdrproc_t generic = vxi11::proto::xdrProc(proc);
  if (vxi11::rpc::decodeReply(record, size, ntohl(xid), generic, &out) ==
      VXI11_OK)
    vxi11::rpc::Channel::release(generic, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const char* record = reinterpret_cast<const char*>(data + 1);
  const std::size_t n = size - 1;
  switch (data[0] % 10) {
    case 0:
      decode(record, n, xdr_Create_LinkResp);
      break;
    case 1:
      decode(record, n, xdr_Device_WriteResp);
      break;
    case 2: {
      decode(record, n, xdr_Device_ReadResp);
      break;
    }
    case 3:
      decode(record, n, xdr_Device_DocmdResp);
      break;
    case 4:
      decode(record, n, xdr_Device_Error);
      break;
    case 5:
      decode(record, n, xdr_gw_name_result);
      break;
    case 6:
      decode(record, n, xdr_gw_mac_result);
      break;
    case 7:
      decode(record, n, xdr_gw_begin_result);
      break;
    case 8:
      decode(record, n, xdr_int);
      break;
    default:
      decode(record, n, xdr_u_int);  // the portmapper's GETPORT
      break;
  }
  return 0;
}
