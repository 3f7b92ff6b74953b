#include "sim/services/core_service.h"

#include <algorithm>
#include <cstring>

#include "sim/faulted_call.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace gw::sim::services {

using rpc::decodeArgs;
using rpc::outcomeOf;
using rpc::Reply;
using rpc::success;
using rpc::xdrProc;
namespace {

// A read with no reply waiting gives up after the client's io_timeout, but
// never holds a reply back for longer than this.
constexpr unsigned kMaxReadWaitMs = 10000;

template <typename T>
Outcome answer(xdrproc_t proc, T& result) {
  return success(proc, &result);
}

Outcome errorOnly(int code) {
  Device_Error e{code};
  return answer(xdrProc(xdr_Device_Error), e);
}

std::string commandWord(const std::string& message) {
  std::string word = message.substr(0, message.find_first_of(" \r\n"));
  return word;
}

}  // namespace

std::uint32_t CoreService::number() const { return DEVICE_CORE; }
std::uint32_t CoreService::version() const { return DEVICE_CORE_VERSION; }

void CoreService::connectionClosed(std::uint64_t connection) {
  std::erase_if(links_, [connection](const auto& e) {
    return e.second.connection == connection;
  });
}

Outcome CoreService::call(std::uint32_t proc, XDR* args,
                          const CallContext& context) {
  switch (proc) {
    case 0:
      return success(xdrProc(xdr_void), nullptr);
    case CORE_CREATE_LINK:
      return createLink(args, context);
    case CORE_DEVICE_WRITE:
      return write(args, context);
    case CORE_DEVICE_READ:
      return read(args, context);
    case CORE_DEVICE_DOCMD:
      return docmd(args, context);
    case CORE_DESTROY_LINK:
      return destroyLink(args, context);
    default:
      return notSupported(proc);
  }
}

std::map<int, CoreService::Link>::iterator CoreService::ownLink(
    int lid, const CallContext& context) {
  auto it = links_.find(lid);
  if (it == links_.end() || it->second.connection != context.connection)
    return links_.end();
  return it;
}

Outcome CoreService::createLink(XDR* args, const CallContext& context) {
  Create_LinkParms p{};
  const auto proc = xdrProc(xdr_Create_LinkParms);
  if (!decodeArgs(args, proc, &p)) return outcomeOf(Reply::Kind::GarbageArgs);
  const std::string device = p.device ? p.device : "";
  xdr_free(proc, reinterpret_cast<char*>(&p));

  Create_LinkResp r{};
  r.abortPort = 0;
  r.maxRecvSize = kMaxRecvSize;
  const FaultedCall call(faults_, FaultOp::CreateLink);
  int status = 0;
  if (!call.proceeds(status)) {
    r.error = status;
  } else if (device != "inst0" && device != model_.interfaceName()) {
    r.error = VXI11_INVALID_ADDRESS;
  } else if (static_cast<int>(links_.size()) >= kMaxLinks) {
    r.error = VXI11_OUT_OF_RESOURCES;
  } else {
    while (links_.count(nextLink_)) ++nextLink_;
    r.lid = nextLink_++;
    links_[r.lid].connection = context.connection;
  }
  return call.reply(answer(xdrProc(xdr_Create_LinkResp), r));
}

Outcome CoreService::write(XDR* args, const CallContext& context) {
  Device_WriteParms p{};
  const auto proc = xdrProc(xdr_Device_WriteParms);
  if (!decodeArgs(args, proc, &p)) return outcomeOf(Reply::Kind::GarbageArgs);
  const std::string data(p.data.data_val ? p.data.data_val : "",
                         p.data.data_len);
  const int lid = p.lid;
  const int flags = p.flags;
  xdr_free(proc, reinterpret_cast<char*>(&p));

  Device_WriteResp r{};
  FaultedCall call(faults_, FaultOp::DeviceWrite);
  int status = 0;
  auto it = ownLink(lid, context);
  if (!call.proceeds(status)) {
    r.error = status;
  } else if (it == links_.end()) {
    r.error = VXI11_INVALID_LINK;
  } else {
    Link& link = it->second;
    // Take no more than we announced; the client sends the rest next.
    const std::size_t taken = std::min<std::size_t>(data.size(), kMaxRecvSize);
    r.size = static_cast<u_int>(taken);
    if (link.incoming.size() + taken > kMaxMessage) {
      link.incoming.clear();
      r.error = VXI11_OUT_OF_RESOURCES;
    } else {
      link.incoming.append(data, 0, taken);
      if ((flags & VXI11_FLAG_END) && taken == data.size()) {
        const std::string message = std::move(link.incoming);
        link.incoming.clear();
        // A new command discards a reply nobody read.
        link.hasReply = false;
        link.reply.clear();
        link.replyPos = 0;
        call.alsoUnder(FaultOp::Cmd, commandWord(message));
        if (!call.proceeds(status)) {
          r.error = status;
        } else {
          unit::CommandResult c = model_.execute(message);
          r.error = c.status;
          if (c.reply) {
            link.reply = std::move(*c.reply);
            link.hasReply = true;
          }
        }
      }
    }
  }
  return call.reply(answer(xdrProc(xdr_Device_WriteResp), r));
}

Outcome CoreService::read(XDR* args, const CallContext& context) {
  Device_ReadParms p{};
  const auto proc = xdrProc(xdr_Device_ReadParms);
  if (!decodeArgs(args, proc, &p)) return outcomeOf(Reply::Kind::GarbageArgs);

  Device_ReadResp r{};
  std::string piece;
  int delayMs = 0;
  const FaultedCall call(faults_, FaultOp::DeviceRead);
  int status = 0;
  auto it = ownLink(p.lid, context);
  if (!call.proceeds(status)) {
    r.error = status;
  } else if (it == links_.end()) {
    r.error = VXI11_INVALID_LINK;
  } else if (!it->second.hasReply) {
    // Nothing to read: the device waits out the client's time-out.
    r.error = VXI11_IO_TIMEOUT;
    delayMs = static_cast<int>(std::min(p.io_timeout, kMaxReadWaitMs));
  } else {
    Link& link = it->second;
    const std::size_t left = link.reply.size() - link.replyPos;
    std::size_t n = std::min<std::size_t>(left, p.requestSize);
    if (p.flags & VXI11_FLAG_TERMCHRSET) {
      const std::size_t term =
          link.reply.find(static_cast<char>(p.termChar), link.replyPos);
      if (term != std::string::npos && term - link.replyPos < n) {
        n = term - link.replyPos + 1;
        r.reason |= REASON_CHR;
      }
    }
    piece = link.reply.substr(link.replyPos, n);
    link.replyPos += n;
    if (link.replyPos == link.reply.size()) {
      r.reason |= REASON_END;
      link.hasReply = false;
      link.reply.clear();
      link.replyPos = 0;
    } else if (!(r.reason & REASON_CHR)) {
      r.reason |= REASON_REQCNT;
    }
  }
  r.data.data_len = static_cast<u_int>(piece.size());
  r.data.data_val = piece.data();
  Outcome out = answer(xdrProc(xdr_Device_ReadResp), r);
  out.effect.delayMs = delayMs;
  return call.reply(out);
}

Outcome CoreService::docmd(XDR* args, const CallContext& context) {
  Device_DocmdParms p{};
  const auto proc = xdrProc(xdr_Device_DocmdParms);
  if (!decodeArgs(args, proc, &p)) return outcomeOf(Reply::Kind::GarbageArgs);
  const int lid = p.lid;
  const int cmd = p.cmd;
  xdr_free(proc, reinterpret_cast<char*>(&p));

  Device_DocmdResp r{};
  // The bus status word: nothing is attached to the GPIB side.
  char status[2] = {0, 0};
  const FaultedCall call(faults_, FaultOp::Docmd);
  int error = 0;
  if (!call.proceeds(error)) {
    r.error = error;
  } else if (ownLink(lid, context) == links_.end()) {
    r.error = VXI11_INVALID_LINK;
  } else if (cmd != DOCMD_BUS_STATUS) {
    r.error = VXI11_NOT_SUPPORTED;
  } else {
    r.data_out.data_out_len = 2;
    r.data_out.data_out_val = status;
  }
  return call.reply(answer(xdrProc(xdr_Device_DocmdResp), r));
}

Outcome CoreService::destroyLink(XDR* args, const CallContext& context) {
  Device_Link lid = 0;
  if (!decodeArgs(args, xdrProc(xdr_Device_Link), &lid))
    return outcomeOf(Reply::Kind::GarbageArgs);
  const FaultedCall call(faults_, FaultOp::DestroyLink);
  int error = VXI11_OK;
  if (call.proceeds(error)) {
    if (const auto it = ownLink(lid, context); it != links_.end())
      links_.erase(it);
    else
      error = VXI11_INVALID_LINK;
  }
  return call.reply(errorOnly(error));
}

Outcome CoreService::notSupported(std::uint32_t proc) {
  switch (proc) {
    case CORE_DEVICE_READSTB: {
      Device_ReadStbResp r{};
      r.error = VXI11_NOT_SUPPORTED;
      return answer(xdrProc(xdr_Device_ReadStbResp), r);
    }
    case CORE_DEVICE_TRIGGER:
    case CORE_DEVICE_CLEAR:
    case CORE_DEVICE_REMOTE:
    case CORE_DEVICE_LOCAL:
    case CORE_DEVICE_LOCK:
    case CORE_DEVICE_UNLOCK:
    case CORE_DEVICE_ENABLE_SRQ:
    case CORE_CREATE_INTR_CHAN:
    case CORE_DESTROY_INTR_CHAN:
      return errorOnly(VXI11_NOT_SUPPORTED);
    default:
      return outcomeOf(Reply::Kind::ProcUnavail);
  }
}

}  // namespace gw::sim::services
