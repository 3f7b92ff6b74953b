/*
 * Sorts an incoming interrupt-channel call into a kind and builds the RPC reply that fits it. The
 * decoder expects the record without its mark, while the reply comes back with one, ready to send.
 * The call's xid and kind carry everything the reply needs.
 */
#include "vxi11/intr_call.h"

#include <rpc/rpc.h>

#include "vxi11/proto/record_stream.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/proto/wire_enum.h"
#include "vxi11/proto/xdr_proc.h"

namespace vxi11::intr {

Call decode(const char* record, std::size_t size) {
  Call out;
  char credBody[MAX_AUTH_BYTES];
  char verfBody[MAX_AUTH_BYTES];
  rpc_msg msg{};
  // xdr_callmsg decodes into these buffers instead of allocating, so the early return has nothing
  // to free.
  msg.rm_call.cb_cred.oa_base = credBody;
  msg.rm_call.cb_verf.oa_base = verfBody;
  XDR x;
  xdrmem_create(&x, const_cast<char*>(record), static_cast<u_int>(size),
                XDR_DECODE);
  if (!xdr_callmsg(&x, &msg) || proto::wireValue(msg.rm_direction) != CALL ||
      msg.rm_call.cb_rpcvers != RPC_MSG_VERSION) {
    xdr_destroy(&x);
    return out;
  }
  // Kept before the checks below, because a refusal must also carry the caller's xid.
  out.xid = msg.rm_xid;
  if (msg.rm_call.cb_prog != DEVICE_INTR) {
    out.kind = Kind::ProgUnavail;
  } else if (msg.rm_call.cb_vers != DEVICE_INTR_VERSION) {
    out.kind = Kind::ProgMismatch;
  } else if (msg.rm_call.cb_proc == 0) {
    out.kind = Kind::Null;
  } else if (msg.rm_call.cb_proc != DEVICE_INTR_SRQ) {
    out.kind = Kind::ProcUnavail;
  } else {
    // Device_SrqParms, its opaque bounded here: the .x leaves it open.
    char handle[kMaxHandle];
    char* where = handle;
    u_int length = 0;
    // A handle longer than kMaxHandle fails here and becomes GarbageArgs; an empty one is still a
    // service request.
    if (xdr_bytes(&x, &where, &length, kMaxHandle)) {
      out.kind = Kind::Srq;
      out.handle.assign(handle, handle + length);
    } else {
      out.kind = Kind::GarbageArgs;
    }
  }
  xdr_destroy(&x);
  return out;
}

std::vector<char> reply(const Call& call) {
  // Without a valid call there is no xid to answer, so the result is empty, as it is when encoding
  // fails.
  if (call.kind == Kind::NotCall) return {};
  rpc_msg msg{};
  msg.rm_xid = call.xid;
  msg.rm_direction = REPLY;
  msg.rm_reply.rp_stat = MSG_ACCEPTED;
  msg.acpted_rply.ar_verf = _null_auth;
  switch (call.kind) {
    case Kind::Srq:
    case Kind::Null:
      msg.acpted_rply.ar_stat = SUCCESS;
      msg.acpted_rply.ar_results.where = nullptr;
      msg.acpted_rply.ar_results.proc = proto::xdrProc(xdr_void);
      break;
    case Kind::ProgUnavail:
      msg.acpted_rply.ar_stat = PROG_UNAVAIL;
      break;
    case Kind::ProgMismatch:
      msg.acpted_rply.ar_stat = PROG_MISMATCH;
      msg.acpted_rply.ar_vers.low = DEVICE_INTR_VERSION;
      msg.acpted_rply.ar_vers.high = DEVICE_INTR_VERSION;
      break;
    case Kind::ProcUnavail:
      msg.acpted_rply.ar_stat = PROC_UNAVAIL;
      break;
    default:
      msg.acpted_rply.ar_stat = GARBAGE_ARGS;
      break;
  }
  std::vector<char> out(proto::kRecordMarkSize + 64);
  XDR x;
  // Encoded behind room left for the mark, since the length is known only afterwards. A success
  // reply takes six 4-byte words, 24 bytes; a version mismatch adds two more, 32 in all, well
  // within 64.
  xdrmem_create(&x, out.data() + proto::kRecordMarkSize, 64, XDR_ENCODE);
  const bool ok = xdr_replymsg(&x, &msg);
  const u_int used = ok ? xdr_getpos(&x) : 0;
  xdr_destroy(&x);
  if (!ok) return {};
  out.resize(proto::kRecordMarkSize + used);
  proto::putRecordMark(out.data(), used);
  return out;
}

}  // namespace vxi11::intr
