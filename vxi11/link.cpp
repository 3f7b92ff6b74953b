#include "vxi11/link.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace vxi11 {
namespace {

// VXI-11 requires every device to take writes of at least this size.
constexpr std::uint32_t kMinRecvSize = 1024;
// What the read of a reply's unwanted tail asks for at a time.
constexpr std::uint32_t kDrainRequest = 4096;

bool lostConnection(int status) {
  return status == VXI11_E_TIMEOUT || status == VXI11_E_DISCONNECTED;
}

const rpc::Stop* stopOf(const Link::Call* call) {
  return call != nullptr ? call->stop() : nullptr;
}

}  // namespace

// A unit that answers a read or a write a sliver at a time is not
// answering sanely, however fast it does so: the call ends at the
// kMaxShort-th answer that moved fewer than kMinPiece bytes (or fewer than
// were asked for, when that is less) without ending the reply.
class Link::ShortPieces {
 public:
  static constexpr std::size_t kMinPiece = VXI11_MIN_PIECE;
  static constexpr int kMaxShort = VXI11_MAX_SHORT_PIECES;

  // True when this answer of `moved` bytes, of `asked`, is one too many.
  bool tooMany(std::size_t moved, std::size_t asked) {
    return moved < std::min(asked, kMinPiece) && ++count_ >= kMaxShort;
  }

 private:
  int count_ = 0;
};

Link::Link(std::shared_ptr<Gateway> gateway, const core::LinkReply& reply,
           std::string device)
    : gateway_(std::move(gateway)),
      lid_(reply.lid),
      maxRecvSize_(reply.maxRecvSize),
      abortPort_(reply.abortPort),
      device_(std::move(device)) {}

int Link::create(const std::shared_ptr<Gateway>& gateway,
                 const std::string& device, std::int32_t clientId,
                 bool lockDevice, std::uint32_t lockTimeoutMs,
                 const CallBudget& budget, std::unique_ptr<Link>& out) {
  core::LinkReply reply;
  const int status =
      core::createLink(gateway->core(), budget.timing(), clientId, lockDevice,
                       lockTimeoutMs, device, reply);
  if (status != VXI11_OK) return status;
  out = std::make_unique<Link>(gateway, reply, device);
  gateway->linkAdded();
  return VXI11_OK;
}

Link::Call::Call(Link& link) : link_(link) {
  stop_.status = VXI11_ABORT;
  std::lock_guard<std::mutex> lock(link_.stopMutex_);
  link_.current_ = &stop_;
}

Link::Call::~Call() {
  std::lock_guard<std::mutex> lock(link_.stopMutex_);
  if (link_.current_ == &stop_) link_.current_ = nullptr;
}

std::size_t Link::writeChunk() const {
  return std::clamp<std::uint32_t>(maxRecvSize_, kMinRecvSize, VXI11_MAX_DATA);
}

int Link::write(std::int32_t flags, const std::uint8_t* data, std::size_t size,
                bool end, const CallBudget& budget, const Call* call,
                std::size_t& written) {
  written = 0;
  const std::size_t chunk = writeChunk();
  ShortPieces shortPieces;
  do {
    if (call != nullptr && call->aborted()) return VXI11_ABORT;
    const std::size_t n = std::min(chunk, size - written);
    const bool last = written + n == size;
    std::int32_t chunkFlags = flags & ~VXI11_FLAG_END;
    if (last && end) chunkFlags |= VXI11_FLAG_END;
    std::uint32_t accepted = 0;
    const int status =
        core::deviceWrite(gateway_->core(), budget.timing(stopOf(call)), lid_,
                          chunkFlags, data + written, n, accepted);
    if (status != VXI11_OK) return status;
    // More than was sent, or no progress at all, is no sane answer.
    if (accepted > n || (accepted == 0 && n > 0)) return VXI11_E_BAD_REPLY;
    written += accepted;
    if (written < size && shortPieces.tooMany(accepted, n))
      return VXI11_E_BAD_REPLY;
  } while (written < size);
  return VXI11_OK;
}

std::uint32_t Link::readRequest(std::size_t capacity, std::size_t written) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(capacity - written, VXI11_MAX_DATA));
}

int Link::read(std::int32_t flags, char term, std::uint8_t* buffer,
               std::size_t capacity, std::size_t& written, int& reason,
               bool drain, const CallBudget& budget, const Call* call) {
  return readOn(flags, term, buffer, capacity, written, reason, drain, budget,
                call, std::nullopt);
}

int Link::readOn(std::int32_t flags, char term, std::uint8_t* buffer,
                 std::size_t capacity, std::size_t& written, int& reason,
                 bool drain, const CallBudget& budget, const Call* call,
                 std::optional<std::uint32_t> sent) {
  const int ending = REASON_END | REASON_CHR;
  ShortPieces shortPieces;
  reason = 0;
  while (written < capacity) {
    if (!sent && call != nullptr && call->aborted()) return VXI11_ABORT;
    const std::uint32_t request = readRequest(capacity, written);
    core::ReadReply reply;
    const core::Timing t = budget.timing(stopOf(call));
    const int status = sent ? core::takeRead(gateway_->core(), t, *sent, reply)
                            : core::deviceRead(gateway_->core(), t, lid_,
                                               request, flags, term, reply);
    sent.reset();
    if (status != VXI11_OK) return status;
    // Never more than the caller's buffer holds, whatever the unit sent.
    const std::size_t n = std::min(reply.data.size(), capacity - written);
    if (n > 0) std::memcpy(buffer + written, reply.data.data(), n);
    written += n;
    reason = reply.reason & (REASON_END | REASON_CHR | REASON_REQCNT);
    if (reply.reason & ending) return VXI11_OK;
    if (reply.data.empty() || shortPieces.tooMany(reply.data.size(), request))
      return VXI11_E_BAD_REPLY;
  }
  reason = REASON_REQCNT;
  if (!drain) return VXI11_OK;
  // The buffer is full and the reply goes on: read it to its end, so the
  // next query is not answered with this one's tail.
  return drainTail(flags, term, budget, call, shortPieces);
}

int Link::query(const std::uint8_t* data, std::size_t size, std::int32_t flags,
                char term, std::uint8_t* buffer, std::size_t capacity,
                std::size_t& written, int& reason, bool drain,
                const CallBudget& budget, const Call* call) {
  written = 0;
  reason = 0;
  const std::int32_t writeFlags =
      (flags & VXI11_FLAG_WAITLOCK) | VXI11_FLAG_END;
  std::size_t sent = 0;
  // A message that takes more than one write, or a read that could take
  // nothing, goes as the two calls would.
  if (size > writeChunk() || capacity == 0) {
    const int status = write(writeFlags, data, size, true, budget, call, sent);
    if (status != VXI11_OK) return status;
    return read(flags, term, buffer, capacity, written, reason, drain, budget,
                call);
  }
  // The read goes out right behind the write, in the same segment; the
  // unit serves the calls of a connection in order, so the read finds the
  // write's reply.
  rpc::Channel& ch = gateway_->core();
  const core::Timing t = budget.timing(stopOf(call));
  std::vector<rpc::Framed> calls;
  calls.push_back(core::frameWrite(ch, t, lid_, writeFlags, data, size));
  calls.push_back(
      core::frameRead(ch, t, lid_, readRequest(capacity, 0), flags, term));
  const std::uint32_t writeXid = calls[0].xid, readXid = calls[1].xid;
  int status = ch.send(calls, t.deadline);
  if (status != VXI11_OK) return status;
  std::uint32_t accepted = 0;
  status = core::takeWrite(ch, budget.timing(stopOf(call)), writeXid, accepted);
  if (status == VXI11_OK && accepted == size)
    return readOn(flags, term, buffer, capacity, written, reason, drain, budget,
                  call, readXid);
  if (lostConnection(status) || status == VXI11_ABORT) {
    ch.forget(readXid);
    return status;
  }
  // The write failed or took part of the message, and the read went out
  // anyway: its answer (the unit's time-out, as nothing was asked) is taken
  // and dropped, so that it cannot take a later message's reply.
  core::ReadReply dropped;
  const int readStatus =
      core::takeRead(ch, budget.timing(stopOf(call)), readXid, dropped);
  if (status != VXI11_OK) return status;
  if (accepted > size || accepted == 0) return VXI11_E_BAD_REPLY;
  if (lostConnection(readStatus)) return readStatus;
  status = write(writeFlags, data + accepted, size - accepted, true, budget,
                 call, sent);
  if (status != VXI11_OK) return status;
  return read(flags, term, buffer, capacity, written, reason, drain, budget,
              call);
}

int Link::drainTail(std::int32_t flags, char term, const CallBudget& budget,
                    const Call* call, ShortPieces& shortPieces) {
  std::size_t discarded = 0;
  for (;;) {
    if (call != nullptr && call->aborted()) return VXI11_ABORT;
    core::ReadReply reply;
    const int status =
        core::deviceRead(gateway_->core(), budget.timing(stopOf(call)), lid_,
                         kDrainRequest, flags, term, reply);
    if (status != VXI11_OK) return status;
    if (reply.reason & (REASON_END | REASON_CHR)) return VXI11_OK;
    discarded += reply.data.size();
    if (reply.data.empty() || discarded > VXI11_MAX_DATA ||
        shortPieces.tooMany(reply.data.size(), kDrainRequest))
      return VXI11_E_BAD_REPLY;
  }
}

int Link::readStb(std::int32_t flags, std::uint8_t& stb,
                  const CallBudget& budget) {
  return core::readStb(gateway_->core(), budget.timing(), lid_, flags, stb);
}

int Link::generic(std::uint32_t proc, std::int32_t flags,
                  const CallBudget& budget) {
  return core::generic(gateway_->core(), budget.timing(), proc, lid_, flags);
}

int Link::lock(std::int32_t flags, const CallBudget& budget) {
  return core::lock(gateway_->core(), budget.timing(), lid_, flags);
}

int Link::unlock(const CallBudget& budget) {
  return core::unlock(gateway_->core(), budget.timing(), lid_);
}

int Link::enableSrq(bool enable, const std::vector<std::uint8_t>& handle,
                    const CallBudget& budget) {
  return core::enableSrq(gateway_->core(), budget.timing(), lid_, enable,
                         handle);
}

int Link::docmd(std::int32_t cmd, std::int32_t dataSize,
                const std::vector<std::uint8_t>& in,
                std::vector<std::uint8_t>& out, const CallBudget& budget,
                const Call* call) {
  return core::deviceDocmd(gateway_->core(), budget.timing(stopOf(call)), lid_,
                           cmd, dataSize, in, out);
}

int Link::destroy(const CallBudget& budget, int& linksLeft) {
  const int status = core::destroyLink(gateway_->core(), budget.timing(), lid_);
  linksLeft = gateway_->linkRemoved();
  return status;
}

int Link::abort(const CallBudget& budget, int graceMs) {
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (current_ != nullptr) {
      // From here the call sends nothing more, and it ends by the grace
      // time if the unit has not ended it first.
      current_->requested = true;
      const auto end = proto::Clock::now() + std::chrono::milliseconds(graceMs);
      current_->endAt = end.time_since_epoch().count();
    }
  }
  gateway_->core().wake();
  std::shared_ptr<rpc::Channel> channel;
  int status = gateway_->abortChannel(abortPort_, budget.connectBy(), channel);
  if (status == VXI11_OK)
    status = core::deviceAbort(*channel, budget.rpcBy(), lid_);
  return status;
}

}  // namespace vxi11
