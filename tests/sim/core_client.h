// One core channel connection of a plain libtirpc client, with the
// unit's procedures as calls that return its error code (-1 when the RPC
// itself failed, `stat` says how), and the abort channel beside it.
#pragma once

#include <string>

#include "rpc_client.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace gw::test {

// Lets a test speak to the unit's core channel one procedure at a time. A call fills a zeroed
// parameter struct, sends it with rpcTimeoutMs as its limit, leaves the RPC outcome in `stat` and
// returns the unit's error code, or -1 when no usable reply came. link() comes first, since the
// link id it hands out is what the calls on a device need. Replies that carry data are copied and
// then released. `stat` and the other result fields hold the latest call's values with no locking,
// so one object serves one thread at a time.
class Core {
 public:
  explicit Core(std::uint16_t port, std::uint32_t host = INADDR_LOOPBACK)
      : rpc(port, DEVICE_CORE, DEVICE_CORE_VERSION, false, host) {}

  int link(const std::string& device, int& lid, bool lockDevice = false,
           unsigned lockTimeoutMs = 0) {
    Create_LinkParms p{};
    // The generated struct wants a plain char pointer; encoding a request only reads from it, so
    // the caller's string stays as it was.
    p.device = const_cast<char*>(device.c_str());
    p.lockDevice = lockDevice;
    p.lock_timeout = lockTimeoutMs;
    Create_LinkResp r{};
    stat = rpc.call(CORE_CREATE_LINK, xdr_Create_LinkParms, &p,
                    xdr_Create_LinkResp, &r, rpcTimeoutMs);
    // Copied whatever the outcome. The reply starts zeroed, so after a failure `lid` may well be
    // 0, and only the return value tells whether it counts.
    lid = r.lid;
    maxRecvSize = r.maxRecvSize;
    abortPort = r.abortPort;
    return stat == RPC_SUCCESS ? r.error : -1;
  }
  int write(int lid, const std::string& data, unsigned& size,
            int flags = VXI11_FLAG_END, unsigned lockTimeoutMs = 0) {
    Device_WriteParms p{};
    p.lid = lid;
    p.flags = flags;
    p.io_timeout = 1000;
    p.lock_timeout = lockTimeoutMs;
    // The length travels with the data, so zero bytes inside it are sent like others.
    p.data.data_len = static_cast<u_int>(data.size());
    p.data.data_val = const_cast<char*>(data.data());
    Device_WriteResp r{};
    stat = rpc.call(CORE_DEVICE_WRITE, xdr_Device_WriteParms, &p,
                    xdr_Device_WriteResp, &r, rpcTimeoutMs);
    size = r.size;
    return stat == RPC_SUCCESS ? r.error : -1;
  }
  // For callers that need no byte count: END is set, and the call does not wait for a lock.
  int write(int lid, const std::string& data) {
    unsigned size = 0;
    return write(lid, data, size);
  }
  int read(int lid, unsigned requestSize, std::string& data, int& reason,
           int flags = 0, char term = '\n', unsigned ioTimeoutMs = 200) {
    Device_ReadParms p{};
    p.lid = lid;
    p.requestSize = requestSize;
    p.io_timeout = ioTimeoutMs;
    // One number bounds both waits, the one for data and the one for a lock.
    p.lock_timeout = ioTimeoutMs;
    p.flags = flags;
    p.termChar = term;
    Device_ReadResp r{};
    stat = rpc.call(CORE_DEVICE_READ, xdr_Device_ReadParms, &p,
                    xdr_Device_ReadResp, &r, rpcTimeoutMs);
    // `data` and `reason` keep their old values when the RPC fails, so look at the return value
    // first.
    if (stat != RPC_SUCCESS) return -1;
    data.assign(r.data.data_val, r.data.data_len);
    reason = r.reason;
    // The error and the data are taken out before the release, which gives up the memory the
    // decoder allocated for the reply.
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
                    xdr_Device_DocmdResp, &r, rpcTimeoutMs);
    if (stat != RPC_SUCCESS) return -1;
    const int error = r.error;
    rpc.release(xdr_Device_DocmdResp, &r);
    return error;
  }
  int destroy(int lid) {
    Device_Error r{};
    stat = rpc.call(CORE_DESTROY_LINK, xdr_Device_Link, &lid, xdr_Device_Error,
                    &r, rpcTimeoutMs);
    return stat == RPC_SUCCESS ? r.error : -1;
  }
  // Serial poll, trigger, clear, remote or local (`proc`); the status
  // byte of a serial poll in `stb`.
  int generic(std::uint32_t proc, int lid, int flags = 0,
              unsigned lockTimeoutMs = 0) {
    Device_GenericParms p{};
    p.lid = lid;
    p.flags = flags;
    p.lock_timeout = lockTimeoutMs;
    p.io_timeout = 1000;
    // A serial poll has its own reply type, with the status byte beside the error, and so needs
    // its own decoder. The other procedures answer with an error alone and leave `stb` as it was.
    if (proc == CORE_DEVICE_READSTB) {
      Device_ReadStbResp r{};
      stat = rpc.call(proc, xdr_Device_GenericParms, &p, xdr_Device_ReadStbResp,
                      &r, rpcTimeoutMs);
      stb = r.stb;
      return stat == RPC_SUCCESS ? r.error : -1;
    }
    Device_Error r{};
    stat = rpc.call(proc, xdr_Device_GenericParms, &p, xdr_Device_Error, &r,
                    rpcTimeoutMs);
    return stat == RPC_SUCCESS ? r.error : -1;
  }
  // The wait flag is set on every request, so lockTimeoutMs alone decides: 0 means an answer at
  // once. For a longer wait rpcTimeoutMs has to be the larger of the two; with its default of
  // 3000, a wait of 8000 would end here as -1 before the unit answers.
  int lock(int lid, unsigned lockTimeoutMs) {
    Device_LockParms p{};
    p.lid = lid;
    p.flags = VXI11_FLAG_WAITLOCK;
    p.lock_timeout = lockTimeoutMs;
    Device_Error r{};
    stat = rpc.call(CORE_DEVICE_LOCK, xdr_Device_LockParms, &p,
                    xdr_Device_Error, &r, rpcTimeoutMs);
    return stat == RPC_SUCCESS ? r.error : -1;
  }
  int unlock(int lid) {
    Device_Error r{};
    stat = rpc.call(CORE_DEVICE_UNLOCK, xdr_Device_Link, &lid, xdr_Device_Error,
                    &r, rpcTimeoutMs);
    return stat == RPC_SUCCESS ? r.error : -1;
  }
  int enableSrq(int lid, bool enable, const std::string& handle) {
    Device_EnableSrqParms p{};
    p.lid = lid;
    p.enable = enable;
    p.handle.handle_len = static_cast<u_int>(handle.size());
    p.handle.handle_val = const_cast<char*>(handle.data());
    Device_Error r{};
    stat = rpc.call(CORE_DEVICE_ENABLE_SRQ, xdr_Device_EnableSrqParms, &p,
                    xdr_Device_Error, &r, rpcTimeoutMs);
    return stat == RPC_SUCCESS ? r.error : -1;
  }
  // A bus command on the interface's link: `in` as it stands, network
  // order; its answer in `out`.
  int docmd(int lid, int cmd, const std::string& in, std::string& out,
            int flags = 0) {
    Device_DocmdParms p{};
    p.lid = lid;
    p.cmd = cmd;
    p.flags = flags;
    // Values inside `in` must therefore have their most significant byte first: address 9 as four
    // bytes is 0, 0, 0, 9.
    p.network_order = TRUE;
    p.datasize = in.size() == 1 ? 1 : static_cast<int>(in.size());
    p.data_in.data_in_len = static_cast<u_int>(in.size());
    p.data_in.data_in_val = const_cast<char*>(in.data());
    Device_DocmdResp r{};
    stat = rpc.call(CORE_DEVICE_DOCMD, xdr_Device_DocmdParms, &p,
                    xdr_Device_DocmdResp, &r, rpcTimeoutMs);
    if (stat != RPC_SUCCESS) return -1;
    // An empty answer can come with a null pointer, which a std::string must not be given; the
    // empty literal stands in for it.
    out.assign(r.data_out.data_out_val ? r.data_out.data_out_val : "",
               r.data_out.data_out_len);
    const int error = r.error;
    rpc.release(xdr_Device_DocmdResp, &r);
    return error;
  }
  // A bus status item's value, -1 when it failed.
  int busStatusOf(int lid, int item) {
    std::string out;
    // The item goes out as two bytes, so a good answer has two as well; another size counts as a
    // failure, like an RPC or device error.
    if (docmd(lid, DOCMD_BUS_STATUS,
              {static_cast<char>(item >> 8), static_cast<char>(item)},
              out) != 0 ||
        out.size() != 2)
      return -1;
    return static_cast<unsigned char>(out[0]) << 8 |
           static_cast<unsigned char>(out[1]);
  }
  // The interrupt channel to a loopback `port`.
  int createIntrChan(std::uint16_t port, std::uint32_t address = 0x7F000001) {
    Device_RemoteFunc p{};
    // A plain number, not bytes in network order: 0x7F000001 is 127.0.0.1.
    p.hostAddr = address;
    p.hostPort = port;
    p.progNum = DEVICE_INTR;
    p.progVers = DEVICE_INTR_VERSION;
    p.progFamily = DEVICE_TCP;
    Device_Error r{};
    stat = rpc.call(CORE_CREATE_INTR_CHAN, xdr_Device_RemoteFunc, &p,
                    xdr_Device_Error, &r, rpcTimeoutMs);
    return stat == RPC_SUCCESS ? r.error : -1;
  }
  int destroyIntrChan() {
    Device_Error r{};
    stat = rpc.call(CORE_DESTROY_INTR_CHAN, xdr_Device_Error, &r, rpcTimeoutMs);
    return stat == RPC_SUCCESS ? r.error : -1;
  }

  // Writes a query and reads its whole reply in one piece.
  std::string query(int lid, const std::string& command) {
    // A failure comes back as text in angle brackets, so a comparison with the expected reply
    // fails and shows which half went wrong. The read keeps its default of 200 ms, too short for a
    // slower instrument, and drops the reason, so of a reply over 1000 bytes only the first part
    // is returned.
    if (write(lid, command + "\n") != 0) return "<write failed>";
    std::string data;
    int reason = 0;
    if (read(lid, 1000, data, reason) != 0) return "<read failed>";
    return data;
  }

  RpcClient rpc;
  clnt_stat stat = RPC_SUCCESS;
  // How long each call waits for its reply.
  int rpcTimeoutMs = 3000;
  // Filled by link(), and overwritten by the next link() on this object.
  unsigned maxRecvSize = 0;
  unsigned abortPort = 0;
  unsigned char stb = 0;
};

// The abort channel at the port create_link named.
class Abort {
 public:
  explicit Abort(std::uint16_t port)
      : rpc(port, DEVICE_ASYNC, DEVICE_ASYNC_VERSION) {}
  // Uses a connection of its own, so it can be sent while a call on a Core is still waiting for
  // its reply. `lid` is the id that link() gave on the core channel.
  int abort(int lid) {
    Device_Error r{};
    stat = rpc.call(ASYNC_DEVICE_ABORT, xdr_Device_Link, &lid, xdr_Device_Error,
                    &r, rpcTimeoutMs);
    return stat == RPC_SUCCESS ? r.error : -1;
  }

  RpcClient rpc;
  clnt_stat stat = RPC_SUCCESS;
  int rpcTimeoutMs = 3000;
};

}  // namespace gw::test
