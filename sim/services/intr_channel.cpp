/*
 * Queues the interrupt calls for one client and hands them out when they may leave. request draws
 * a fault, encodes the call and appends it with its earliest sending time; next gives out the
 * front call once that time has come. Sending times never decrease along the queue, so looking at
 * the front is enough.
 */
#include "sim/services/intr_channel.h"

#include "vxi11/proto/rpc/vxi11_core.h"

namespace gw::sim::services {

IntrChannel::Taken IntrChannel::request(const std::string& handle,
                                        FaultTable& faults,
                                        Clock::time_point now) {
  const std::optional<Fault> fault = faults.take(FaultOp::IntrSrq);
  if (fault && fault->kind == FaultKind::NoAnswer) return Taken::Withheld;
  if (fault && fault->kind == FaultKind::Drop) return Taken::Broken;
  if (queue_.size() >= kMaxQueued) return Taken::Broken;
  Device_SrqParms parms{};
  parms.handle.handle_len = static_cast<u_int>(handle.size());
  parms.handle.handle_val = const_cast<char*>(handle.data());
  Call call;
  if (fault && fault->kind == FaultKind::Malformed) {
    // Arguments whose handle length promises more bytes than any call
    // holds.
    call.message = rpc::encodeCall(xid_++, program_, version_, DEVICE_INTR_SRQ,
                                   rpc::xdrProc(xdr_void), nullptr);
    // xdr_void adds no arguments, so these four bytes stand where the handle's length is read.
    for (const char c : {'\x7f', '\xff', '\xff', '\xf0'})
      call.message.push_back(c);
  } else {
    call.message = rpc::encodeCall(xid_++, program_, version_, DEVICE_INTR_SRQ,
                                   rpc::xdrProc(xdr_Device_SrqParms), &parms);
  }
  // With calls raised at 0 ms and 100 ms and the first slowed by 500 ms, both may leave at 500 ms;
  // one raised at 600 ms may leave at once.
  call.notBefore = now;
  if (fault && fault->kind == FaultKind::Slow)
    call.notBefore += std::chrono::milliseconds(fault->value);
  // In order: none leaves before the one raised before it.
  if (!queue_.empty() && queue_.back().notBefore > call.notBefore)
    call.notBefore = queue_.back().notBefore;
  queue_.push_back(std::move(call));
  return Taken::Queued;
}

std::optional<rpc::Bytes> IntrChannel::next(Clock::time_point now) {
  if (queue_.empty() || queue_.front().notBefore > now) return std::nullopt;
  rpc::Bytes message = std::move(queue_.front().message);
  queue_.pop_front();
  return message;
}

IntrChannel::Clock::time_point IntrChannel::nextDue() const {
  return queue_.empty() ? Clock::time_point::max() : queue_.front().notBefore;
}

}  // namespace gw::sim::services
