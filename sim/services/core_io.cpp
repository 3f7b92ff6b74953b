// The core channel's writes and reads: to the unit's own device as they
// always were, and over the bus to an instrument or the interface's
// addressed listeners and talker.
#include <algorithm>

#include "sim/services/core_replies.h"
#include "sim/services/core_service.h"
#include "sim/services/read_piece.h"
#include "vxi11/vxi11.h"

namespace gw::sim::services {

using rpc::decodeArgs;
using rpc::outcomeOf;
using rpc::Reply;
using rpc::xdrProc;

namespace {

// Gives the text before the first space or line end, so "*IDN?\n" becomes "*IDN?". With none of
// them the whole message is returned, as substr accepts npos; a message that starts with a space
// gives an empty word.
std::string commandWord(const std::string& message) {
  return message.substr(0, message.find_first_of(" \r\n"));
}

}  // namespace

Outcome CoreService::write(XDR* args, const CallContext& context) {
  Device_WriteParms p{};
  const auto proc = xdrProc(xdr_Device_WriteParms);
  if (!decodeArgs(args, proc, &p)) return outcomeOf(Reply::Kind::GarbageArgs);
  // Copied with its length, so zero bytes in the data survive, and kept by the lambda below, which
  // may run after the arguments are freed.
  const std::string data(p.data.data_val ? p.data.data_val : "",
                         p.data.data_len);
  const int lid = p.lid;
  const int flags = p.flags;
  const unsigned lockTimeout = p.lock_timeout;
  xdr_free(proc, reinterpret_cast<char*>(&p));

  // Not const, unlike in the other handlers here, because gatewayWrite adds the command word to
  // it.
  FaultedCall call(faults_, FaultOp::DeviceWrite);
  int status = 0;
  Link* link = links_.own(lid, context.connection);
  if (!call.proceeds(status)) return call.reply(writeReply(status));
  if (link == nullptr) return call.reply(writeReply(VXI11_INVALID_LINK));
  if (link->target.kind == Target::Kind::Gateway)
    return gatewayWrite(*link, data, flags, call);
  return whenUnlocked(
      lid, flags & VXI11_FLAG_WAITLOCK, lockTimeout, context, call,
      [this, lid, data, flags](rpc::WaitId, Clock::time_point) {
        return busWrite(lid, data, flags);
      },
      [](int error) { return writeReply(error); });
}

Outcome CoreService::gatewayWrite(Link& link, const std::string& data,
                                  int flags, FaultedCall& call) {
  // Take no more than we announced; the client sends the rest next.
  const std::size_t taken = std::min<std::size_t>(data.size(), kMaxRecvSize);
  int error = VXI11_OK;
  // A message that would grow beyond kMaxMessage is dropped whole, including the parts collected
  // by earlier writes, so the next write starts a new one.
  if (link.incoming.size() + taken > kMaxMessage) {
    link.incoming.clear();
    error = VXI11_OUT_OF_RESOURCES;
  } else {
    link.incoming.append(data, 0, taken);
    // The message is complete only if END is set and all the data was taken. If 10 bytes come with
    // END and only 8 fit, the 8 are kept and the reply says 8; the client's next write brings the
    // other 2.
    if ((flags & VXI11_FLAG_END) && taken == data.size()) {
      const std::string message = std::move(link.incoming);
      // A moved-from string may hold anything, so it is emptied explicitly before the next message
      // is collected.
      link.incoming.clear();
      // A new command discards a reply nobody read.
      link.hasReply = false;
      link.reply.clear();
      link.replyPos = 0;
      call.alsoUnder(FaultOp::Cmd, commandWord(message));
      int status = 0;
      // Asked a second time, now that the command word is known. A fault here leaves the command
      // unexecuted, though its message is used up and the old reply is gone.
      if (!call.proceeds(status)) {
        error = status;
      } else {
        unit::CommandResult c = model_.execute(message);
        error = c.status;
        // A command without a reply leaves hasReply false, so a following read times out.
        if (c.reply) {
          link.reply = std::move(*c.reply);
          link.hasReply = true;
        }
      }
    }
  }
  return call.reply(writeReply(error, static_cast<std::uint32_t>(taken)));
}

// Runs once the lock allows it, possibly after a wait, so it finds the link again by number. Parts
// are collected as in gatewayWrite, and the bus sees nothing until the message is complete.
Outcome CoreService::busWrite(int lid, const std::string& data, int flags) {
  Link* link = links_.find(lid);
  if (link == nullptr) return writeReply(VXI11_INVALID_LINK);
  // Only the controller in charge addresses anyone.
  if (!bus_.inCharge()) return writeReply(VXI11_IO_ERROR);
  const std::size_t taken = std::min<std::size_t>(data.size(), kMaxRecvSize);
  if (link->incoming.size() + taken > kMaxMessage) {
    link->incoming.clear();
    return writeReply(VXI11_OUT_OF_RESOURCES,
                      static_cast<std::uint32_t>(taken));
  }
  link->incoming.append(data, 0, taken);
  // An unfinished message is acknowledged with the count taken and stays in incoming for the next
  // write.
  if (!(flags & VXI11_FLAG_END) || taken != data.size())
    return writeReply(VXI11_OK, static_cast<std::uint32_t>(taken));
  const std::string message = std::move(link->incoming);
  link->incoming.clear();
  if (link->target.kind == Target::Kind::Instrument) {
    // Addressing comes before the data, as on a real bus, and the instrument receives the message
    // in one piece.
    bus_.addressListener(link->target.address);
    bus_.at(link->target.address)->receive(message);
  } else {
    // The interface's data goes to whoever is addressed to listen; with
    // nobody there the handshake never completes.
    if (bus_.listeners().empty()) return writeReply(VXI11_IO_ERROR);
    for (const bus::Address& a : bus_.listeners()) bus_.at(a)->receive(message);
  }
  return writeReply(VXI11_OK, static_cast<std::uint32_t>(taken));
}

Outcome CoreService::read(XDR* args, const CallContext& context) {
  Device_ReadParms p{};
  const auto proc = xdrProc(xdr_Device_ReadParms);
  if (!decodeArgs(args, proc, &p)) return outcomeOf(Reply::Kind::GarbageArgs);

  const FaultedCall call(faults_, FaultOp::DeviceRead);
  int status = 0;
  Link* link = links_.own(p.lid, context.connection);
  if (!call.proceeds(status)) return call.reply(readReply(status));
  if (link == nullptr) return call.reply(readReply(VXI11_INVALID_LINK));
  if (link->target.kind == Target::Kind::Gateway)
    return gatewayRead(*link, p, call);
  const int lid = p.lid;
  return whenUnlocked(
      lid, p.flags & VXI11_FLAG_WAITLOCK, p.lock_timeout, context, call,
      [this, lid, p, fault = call.fault()](rpc::WaitId self,
                                           Clock::time_point now) {
        return busRead(lid, p, self, now, fault);
      },
      [](int error) { return readReply(error); });
}

Outcome CoreService::gatewayRead(Link& link, const Device_ReadParms& p,
                                 const FaultedCall& call) {
  if (!link.hasReply) {
    // Nothing to read: the device waits out the client's time-out.
    Outcome out = readReply(VXI11_IO_TIMEOUT);
    // The wait is the client's io_timeout, capped at kMaxReadWaitMs, and is carried in the effect
    // instead of blocking here.
    out.effect.delayMs =
        static_cast<int>(std::min(p.io_timeout, kMaxReadWaitMs));
    return call.reply(out);
  }
  const Piece piece = takePiece(link.reply, link.replyPos, p.requestSize,
                                p.flags & VXI11_FLAG_TERMCHRSET, p.termChar);
  // Until the end is reached the reply and replyPos stay, so a client with a small requestSize
  // fetches a long reply over several reads.
  if (piece.end) {
    link.hasReply = false;
    link.reply.clear();
    link.replyPos = 0;
  }
  return call.reply(readReply(VXI11_OK, piece.data, piece.reason));
}

// Decides at once how the read will go: answer now, answer after the instrument's delay, or time
// out. The waits are handed to waitForInstrument together with the function that makes the final
// reply.
Outcome CoreService::busRead(int lid, const Device_ReadParms& p,
                             rpc::WaitId self, Clock::time_point now,
                             const std::optional<Fault>& fault) {
  const Link* link = links_.find(lid);
  if (link == nullptr) return readReply(VXI11_INVALID_LINK);
  if (!bus_.inCharge()) return readReply(VXI11_IO_ERROR);
  bus::Address from = link->target.address;
  if (link->target.kind == Target::Kind::Instrument) {
    bus_.addressTalker(from);
  } else {
    // The interface reads whoever is addressed to talk.
    if (!bus_.talker()) return readReply(VXI11_IO_ERROR);
    from = *bus_.talker();
  }
  const bus::Instrument& instrument = *bus_.at(from);
  const auto endWith = [](int error) { return readReply(error); };
  const auto timedOut = [] { return readReply(VXI11_IO_TIMEOUT); };
  // May run after a wait, so it looks the instrument up again and checks that a response is still
  // there, since another call may have taken it meanwhile.
  const auto piece = [this, from, p] {
    bus::Instrument* i = bus_.at(from);
    if (i == nullptr || !i->hasResponse()) return readReply(VXI11_IO_TIMEOUT);
    const Piece piece = takePiece(i->output(), i->outputRead(), p.requestSize,
                                  p.flags & VXI11_FLAG_TERMCHRSET, p.termChar);
    // The response is given up only when its last piece has been taken; until then the next read
    // goes on from outputRead().
    if (piece.end) i->responseRead();
    return readReply(VXI11_OK, piece.data, piece.reason);
  };
  const unsigned ioMs = std::min(p.io_timeout, kMaxBusWaitMs);
  // Counted from the time this function runs, so time spent waiting for a lock does not shorten
  // it.
  const auto ioDeadline = now + std::chrono::milliseconds(ioMs);
  // Nothing to read, or an instrument that never answers: the read waits
  // out its time-out.
  if (instrument.config().silent || !instrument.hasResponse())
    return waitForInstrument(self, lid, ioDeadline, fault, timedOut, endWith);
  const unsigned slowMs = static_cast<unsigned>(instrument.config().slowMs);
  // An instrument slower than the time-out fails when the time-out ends. With ioMs at 200, a
  // slowMs of 500 gives a time-out after 200 ms, while a slowMs of 200 still answers, as the
  // comparison is strict.
  if (slowMs > ioMs)
    return waitForInstrument(self, lid, ioDeadline, fault, timedOut, endWith);
  if (slowMs > 0)
    return waitForInstrument(self, lid, now + std::chrono::milliseconds(slowMs),
                             fault, piece, endWith);
  return piece();
}

}  // namespace gw::sim::services
