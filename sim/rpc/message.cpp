/*
 * Turns ONC RPC messages from bytes into calls and back. dispatch() decodes a call header, picks
 * the program with the matching number and version, and lets it read its arguments from the same
 * XDR stream. success() encodes results ahead of time, so encodeReply() only copies those bytes
 * behind a reply header. applyFault() acts on the Outcome in between, largely by changing the
 * reply's kind, which decides what encodeReply() writes.
 */
#include "sim/rpc/message.h"

#include <cstring>

#include "vxi11/proto/wire_enum.h"

namespace gw::sim::rpc {
namespace {

struct RawBody {
  const char* data;
  u_int size;
};

// Writes already encoded results as they stand.
bool_t xdrRawBody(XDR* xdrs, void* p) {
  auto* body = static_cast<RawBody*>(p);
  // An empty result vector may hand over a null data pointer, so nothing is copied from it.
  if (body->size == 0) return TRUE;
  return XDR_PUTBYTES(xdrs, const_cast<char*>(body->data), body->size);
}

}  // namespace

Outcome success(xdrproc_t proc, void* result) {
  Outcome out;
  Reply& r = out.reply;
  // Sized first because a memory stream cannot grow. If encoding still fails, the partial bytes
  // are dropped and the kind becomes SystemError.
  const unsigned long size = xdr_sizeof(proc, result);
  r.results.resize(size);
  XDR x;
  xdrmem_create(&x, r.results.data(), static_cast<u_int>(size), XDR_ENCODE);
  if (!proc(&x, result)) {
    r.kind = Reply::Kind::SystemError;
    r.results.clear();
  }
  xdr_destroy(&x);
  return out;
}

void applyFault(Outcome& outcome, const std::optional<Fault>& fault) {
  if (!fault) return;
  switch (fault->kind) {
    case FaultKind::Status:
      break;
    case FaultKind::NoAnswer:
      outcome.reply.kind = Reply::Kind::NoReply;
      break;
    case FaultKind::Drop:
      outcome.reply.kind = Reply::Kind::Drop;
      break;
    case FaultKind::Malformed:
      outcome.reply.kind = Reply::Kind::Malformed;
      break;
    case FaultKind::Slow:
      // Replaces a delay already set rather than adding to it: 200 with a fault value of 500 gives
      // 500.
      outcome.effect.delayMs = fault->value;
      break;
    case FaultKind::PowerCut:
      outcome.reply.kind = Reply::Kind::NoReply;
      outcome.effect.powerCut = true;
      break;
  }
}

// Lists are appended in order, and an interrupt channel request is replaced only when the other
// effect has one. Its delay, reboot, power cut, programming and wait fields are left behind.
void Effect::add(Effect&& other) {
  for (Settled& s : other.settled) settled.push_back(std::move(s));
  for (ServiceRequest& r : other.serviceRequests)
    serviceRequests.push_back(std::move(r));
  if (other.intrOpen) intrOpen = other.intrOpen;
  if (other.intrClose) intrClose = other.intrClose;
}

bool decodeArgs(XDR* xdrs, xdrproc_t proc, void* args) {
  if (proc(xdrs, args)) return true;
  // A decode that fails midway may already have allocated strings or arrays.
  xdr_free(proc, static_cast<char*>(args));
  return false;
}

std::optional<Answer> dispatch(const char* message, std::size_t size,
                               const std::vector<Program*>& programs,
                               const CallContext& context) {
  char credBody[MAX_AUTH_BYTES];
  char verfBody[MAX_AUTH_BYTES];
  rpc_msg msg{};
  // With buffers supplied, the decoder fills these instead of allocating, so there is nothing to
  // free on either way out.
  msg.rm_call.cb_cred.oa_base = credBody;
  msg.rm_call.cb_verf.oa_base = verfBody;
  XDR x;
  xdrmem_create(&x, const_cast<char*>(message), static_cast<u_int>(size),
                XDR_DECODE);
  if (!xdr_callmsg(&x, &msg) ||
      vxi11::proto::wireValue(msg.rm_direction) != CALL ||
      msg.rm_call.cb_rpcvers != RPC_MSG_VERSION) {
    xdr_destroy(&x);
    return std::nullopt;
  }
  Answer answer;
  answer.xid = msg.rm_xid;
  bool programKnown = false;
  // Starts inverted so that the first match sets both ends. With versions 1 and 3 served, a call
  // for 2 finds no target and is answered ProgMismatch with low 1 and high 3.
  std::uint32_t low = ~0u, high = 0;
  Program* target = nullptr;
  for (Program* p : programs) {
    if (p->number() != msg.rm_call.cb_prog) continue;
    programKnown = true;
    low = std::min(low, p->version());
    high = std::max(high, p->version());
    if (p->version() == msg.rm_call.cb_vers) target = p;
  }
  if (target != nullptr) {
    CallContext call = context;
    call.xid = msg.rm_xid;
    answer.outcome = target->call(msg.rm_call.cb_proc, &x, call);
  } else if (programKnown) {
    answer.outcome.reply.kind = Reply::Kind::ProgMismatch;
    answer.outcome.reply.low = low;
    answer.outcome.reply.high = high;
  } else {
    answer.outcome.reply.kind = Reply::Kind::ProgUnavail;
  }
  xdr_destroy(&x);
  return answer;
}

Bytes encodeReply(std::uint32_t xid, const Reply& o) {
  if (o.kind == Reply::Kind::NoReply || o.kind == Reply::Kind::Drop) return {};
  rpc_msg reply{};
  reply.rm_xid = xid;
  reply.rm_direction = REPLY;
  reply.rm_reply.rp_stat = MSG_ACCEPTED;
  reply.acpted_rply.ar_verf = _null_auth;
  RawBody body{o.results.data(), static_cast<u_int>(o.results.size())};
  switch (o.kind) {
    case Reply::Kind::Success:
    case Reply::Kind::Malformed:
      reply.acpted_rply.ar_stat = SUCCESS;
      reply.acpted_rply.ar_results.where = reinterpret_cast<char*>(&body);
      reply.acpted_rply.ar_results.proc = xdrProc(xdrRawBody);
      break;
    case Reply::Kind::ProcUnavail:
      reply.acpted_rply.ar_stat = PROC_UNAVAIL;
      break;
    case Reply::Kind::GarbageArgs:
      reply.acpted_rply.ar_stat = GARBAGE_ARGS;
      break;
    case Reply::Kind::ProgUnavail:
      reply.acpted_rply.ar_stat = PROG_UNAVAIL;
      break;
    case Reply::Kind::ProgMismatch:
      reply.acpted_rply.ar_stat = PROG_MISMATCH;
      reply.acpted_rply.ar_vers.low = o.low;
      reply.acpted_rply.ar_vers.high = o.high;
      break;
    default:
      reply.acpted_rply.ar_stat = SYSTEM_ERR;
      break;
  }
  // xdrRawBody reads the size only when xdr_replymsg runs, so clearing it here still leaves the
  // results out. A Malformed reply is the 24-byte success header plus one byte: 25, not a multiple
  // of XDR's 4-byte unit.
  if (o.kind == Reply::Kind::Malformed) body.size = 0;
  Bytes out(body.size + 64);
  XDR x;
  xdrmem_create(&x, out.data(), static_cast<u_int>(out.size()), XDR_ENCODE);
  const bool ok = xdr_replymsg(&x, &reply);
  const u_int used = ok ? xdr_getpos(&x) : 0;
  xdr_destroy(&x);
  out.resize(used);
  // A result cut short: the header promises success, the body cannot be
  // decoded.
  if (ok && o.kind == Reply::Kind::Malformed) out.push_back('\x7f');
  return out;
}

Bytes encodeCall(std::uint32_t xid, std::uint32_t program,
                 std::uint32_t version, std::uint32_t proc, xdrproc_t args,
                 void* in) {
  rpc_msg call{};
  call.rm_xid = xid;
  call.rm_direction = CALL;
  call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
  call.rm_call.cb_prog = program;
  call.rm_call.cb_vers = version;
  call.rm_call.cb_proc = proc;
  call.rm_call.cb_cred = _null_auth;
  call.rm_call.cb_verf = _null_auth;
  // The header with two null credentials takes 40 bytes, so 64 spare bytes cover it. If header or
  // arguments fail to encode, the message comes back empty.
  Bytes out(xdr_sizeof(args, in) + 64);
  XDR x;
  xdrmem_create(&x, out.data(), static_cast<u_int>(out.size()), XDR_ENCODE);
  const bool ok = xdr_callmsg(&x, &call) && args(&x, in);
  out.resize(ok ? xdr_getpos(&x) : 0);
  xdr_destroy(&x);
  return out;
}

}  // namespace gw::sim::rpc
