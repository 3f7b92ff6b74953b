/*
 * Carries out the VXI-11 core procedures on an RPC channel, along with the abort procedure. Most
 * functions make one call and wait for its reply. Writes and reads are also split into a frame
 * step and a take step joined by the call's xid, so a caller can send several framed calls
 * together and collect the replies afterwards. Results are copied out before the XDR reply is
 * released. Outputs are meaningful when the returned status is VXI11_OK, though some are filled
 * for a unit's error too.
 */
#include "vxi11/core_procs.h"

#include <arpa/inet.h>

#include "vxi11/proto/rpc/vxi11_core.h"

namespace vxi11::core {
namespace {

// The unit gets the time-outs of the same Timing whose deadline bounds the wait here, so pass one
// Timing for both.
Device_GenericParms genericParms(const Timing& t, std::int32_t lid,
                                 std::int32_t flags) {
  Device_GenericParms in{};
  in.lid = lid;
  in.flags = flags;
  in.lock_timeout = t.lockMs;
  in.io_timeout = t.ioMs;
  return in;
}

// The procedures whose result is a bare Device_Error.
template <typename In>
int errorCall(rpc::Channel& ch, std::uint32_t proc, bool_t (*inProc)(XDR*, In*),
              const In& in, proto::Clock::time_point deadline,
              const rpc::Stop* stop = nullptr) {
  // Shared by the calls that return nothing but an error code. Without a stop the wait ends at the
  // reply or the deadline.
  Device_Error resp;
  int status =
      rpc::invoke(ch, proc, inProc, in, xdr_Device_Error, resp, deadline, stop);
  if (status != VXI11_OK) return status;
  // Read before release(), which gives up the decoded reply.
  status = rpc::fromUnit(resp.error);
  rpc::release(xdr_Device_Error, resp);
  return status;
}

}  // namespace

// The time-out for the lock is its own parameter, and of t only the deadline is used: neither its
// I/O and lock times nor its stop reach this call.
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
  // Filled even if the unit reports an error, so check the status before using lid.
  out.lid = resp.lid;
  out.abortPort = resp.abortPort;
  out.maxRecvSize = resp.maxRecvSize;
  rpc::release(xdr_Create_LinkResp, resp);
  return status;
}

// Builds the call without sending it. Only the arguments are encoded here, and data is handed over
// as a pointer, so keep it in place until the call has been sent.
rpc::Framed frameWrite(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                       std::int32_t flags, const std::uint8_t* data,
                       std::size_t size) {
  Device_WriteParms in{};
  in.lid = lid;
  in.io_timeout = t.ioMs;
  in.lock_timeout = t.lockMs;
  in.flags = flags;
  // The bytes follow the arguments from where they lie.
  return ch.frame(CORE_DEVICE_WRITE, proto::xdrProc(xdr_Device_WriteParms), &in,
                  data, size);
}

// Second half of frameWrite(): xid has to be the one of the frame that was sent.
int takeWrite(rpc::Channel& ch, const Timing& t, std::uint32_t xid,
              std::uint32_t& accepted) {
  accepted = 0;
  Device_WriteResp resp{};
  int status = ch.receive(xid, proto::xdrProc(xdr_Device_WriteResp), &resp,
                          t.deadline, t.stop);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.error);
  // The unit may take fewer bytes than were offered; the caller has to send the rest itself,
  // starting at data + accepted.
  accepted = resp.size;
  rpc::release(xdr_Device_WriteResp, resp);
  return status;
}

// One write from frame to reply. accepted is 0 if the sending fails.
int deviceWrite(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                std::int32_t flags, const std::uint8_t* data, std::size_t size,
                std::uint32_t& accepted) {
  accepted = 0;
  std::vector<rpc::Framed> calls;
  calls.push_back(frameWrite(ch, t, lid, flags, data, size));
  // Noted before sending, as it is what pairs the reply with this call.
  const std::uint32_t xid = calls.front().xid;
  const int status = ch.send(calls, t.deadline);
  if (status != VXI11_OK) return status;
  return takeWrite(ch, t, xid, accepted);
}

// termChar is always passed on; whether the unit heeds it depends on flags.
rpc::Framed frameRead(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                      std::uint32_t requestSize, std::int32_t flags,
                      char termChar) {
  Device_ReadParms in{};
  in.lid = lid;
  in.requestSize = requestSize;
  in.io_timeout = t.ioMs;
  in.lock_timeout = t.lockMs;
  in.flags = flags;
  in.termChar = termChar;
  return ch.frame(CORE_DEVICE_READ, proto::xdrProc(xdr_Device_ReadParms), &in);
}

// out is emptied first, so nothing from an earlier read remains after a failure.
int takeRead(rpc::Channel& ch, const Timing& t, std::uint32_t xid,
             ReadReply& out) {
  out = ReadReply{};
  Device_ReadResp resp{};
  int status = ch.receive(xid, proto::xdrProc(xdr_Device_ReadResp), &resp,
                          t.deadline, t.stop);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.error);
  // Reason and data are kept for a unit error as well, so bytes that arrived before, say, a
  // time-out are not lost.
  out.reason = resp.reason;
  // The decoder already bounds data_len by VXI11_MAX_DATA.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(resp.data.data_val);
  // An empty reply may carry a null pointer, and then out.data stays empty.
  if (bytes != nullptr) out.data.assign(bytes, bytes + resp.data.data_len);
  rpc::release(xdr_Device_ReadResp, resp);
  return status;
}

int deviceRead(rpc::Channel& ch, const Timing& t, std::int32_t lid,
               std::uint32_t requestSize, std::int32_t flags, char termChar,
               ReadReply& out) {
  out = ReadReply{};
  std::vector<rpc::Framed> calls;
  calls.push_back(frameRead(ch, t, lid, requestSize, flags, termChar));
  const std::uint32_t xid = calls.front().xid;
  const int status = ch.send(calls, t.deadline);
  if (status != VXI11_OK) return status;
  return takeRead(ch, t, xid, out);
}

// dataSize is the size of one element of data, not its length: two bytes holding one 16-bit number
// go with a dataSize of 2.
int deviceDocmd(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                std::int32_t cmd, std::int32_t dataSize,
                const std::vector<std::uint8_t>& data,
                std::vector<std::uint8_t>& out) {
  out.clear();
  Device_DocmdParms in{};
  in.lid = lid;
  // The unit is asked to wait for a locked device just when there is lock time to wait with.
  in.flags = t.lockMs > 0 ? VXI11_FLAG_WAITLOCK : 0;
  in.io_timeout = t.ioMs;
  in.lock_timeout = t.lockMs;
  in.cmd = cmd;
  // Matches callers that pack their numbers most significant byte first, as bus.cpp does.
  in.network_order = TRUE;
  in.datasize = dataSize;
  in.data_in.data_in_len = static_cast<u_int>(data.size());
  in.data_in.data_in_val =
      const_cast<char*>(reinterpret_cast<const char*>(data.data()));
  Device_DocmdResp resp;
  int status = rpc::invoke(ch, CORE_DEVICE_DOCMD, xdr_Device_DocmdParms, in,
                           xdr_Device_DocmdResp, resp, t.deadline, t.stop);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.error);
  const auto* bytes =
      reinterpret_cast<const std::uint8_t*>(resp.data_out.data_out_val);
  if (bytes != nullptr) out.assign(bytes, bytes + resp.data_out.data_out_len);
  rpc::release(xdr_Device_DocmdResp, resp);
  return status;
}

// t's stop is not passed on, so a stopped operation can still destroy its link afterwards; the
// deadline applies.
int destroyLink(rpc::Channel& ch, const Timing& t, std::int32_t lid) {
  Device_Link in = lid;
  return errorCall(ch, CORE_DESTROY_LINK, xdr_Device_Link, in, t.deadline);
}

// stb is 0 if the call fails, and otherwise whatever the reply holds, even next to a unit error.
int readStb(rpc::Channel& ch, const Timing& t, std::int32_t lid,
            std::int32_t flags, std::uint8_t& stb) {
  stb = 0;
  const Device_GenericParms in = genericParms(t, lid, flags);
  Device_ReadStbResp resp;
  int status = rpc::invoke(ch, CORE_DEVICE_READSTB, xdr_Device_GenericParms, in,
                           xdr_Device_ReadStbResp, resp, t.deadline, t.stop);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.error);
  stb = resp.stb;
  rpc::release(xdr_Device_ReadStbResp, resp);
  return status;
}

// For the procedures that take just the generic parameters; proc picks which one.
int generic(rpc::Channel& ch, const Timing& t, std::uint32_t proc,
            std::int32_t lid, std::int32_t flags) {
  const Device_GenericParms in = genericParms(t, lid, flags);
  return errorCall(ch, proc, xdr_Device_GenericParms, in, t.deadline, t.stop);
}

// Sends no I/O time, as the lock procedure has a lock time-out alone. The flags come from the
// caller and are not derived from lockMs as in deviceDocmd().
int lock(rpc::Channel& ch, const Timing& t, std::int32_t lid,
         std::int32_t flags) {
  Device_LockParms in{};
  in.lid = lid;
  in.flags = flags;
  in.lock_timeout = t.lockMs;
  return errorCall(ch, CORE_DEVICE_LOCK, xdr_Device_LockParms, in, t.deadline,
                   t.stop);
}

int unlock(rpc::Channel& ch, const Timing& t, std::int32_t lid) {
  Device_Link in = lid;
  return errorCall(ch, CORE_DEVICE_UNLOCK, xdr_Device_Link, in, t.deadline,
                   t.stop);
}

// The unit returns handle with each service request of this link, which is how the receiver tells
// the links apart. An empty handle is sent with length 0.
int enableSrq(rpc::Channel& ch, const Timing& t, std::int32_t lid, bool enable,
              const std::vector<std::uint8_t>& handle) {
  Device_EnableSrqParms in{};
  in.lid = lid;
  in.enable = enable ? TRUE : FALSE;
  in.handle.handle_len = static_cast<u_int>(handle.size());
  in.handle.handle_val =
      const_cast<char*>(reinterpret_cast<const char*>(handle.data()));
  return errorCall(ch, CORE_DEVICE_ENABLE_SRQ, xdr_Device_EnableSrqParms, in,
                   t.deadline, t.stop);
}

// Tells the unit where to connect back to, so a server has to be listening at address and port by
// then.
int createIntrChan(rpc::Channel& ch, const Timing& t, const in_addr& address,
                   std::uint16_t port) {
  Device_RemoteFunc in{};
  // s_addr is in network order, while XDR does its own conversion of a plain number; without
  // ntohl() a little-endian host would send the octets reversed. port is expected in host order
  // for the same reason.
  in.hostAddr = ntohl(address.s_addr);
  in.hostPort = port;
  in.progNum = DEVICE_INTR;
  in.progVers = DEVICE_INTR_VERSION;
  in.progFamily = DEVICE_TCP;
  return errorCall(ch, CORE_CREATE_INTR_CHAN, xdr_Device_RemoteFunc, in,
                   t.deadline, t.stop);
}

// Takes no arguments and, like destroyLink(), leaves out t's stop.
int destroyIntrChan(rpc::Channel& ch, const Timing& t) {
  Device_Error resp;
  int status = rpc::invoke(ch, CORE_DESTROY_INTR_CHAN, xdr_Device_Error, resp,
                           t.deadline);
  if (status != VXI11_OK) return status;
  status = rpc::fromUnit(resp.error);
  rpc::release(xdr_Device_Error, resp);
  return status;
}

// Belongs to the abort channel, so ch is to be a connection to the abortPort that createLink()
// returned, not the core channel, where the call to be aborted is still waiting.
int deviceAbort(rpc::Channel& ch, proto::Clock::time_point deadline,
                std::int32_t lid) {
  Device_Link in = lid;
  return errorCall(ch, ASYNC_DEVICE_ABORT, xdr_Device_Link, in, deadline);
}

}  // namespace vxi11::core
