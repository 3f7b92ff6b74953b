// The unit's end of one interrupt channel: the service requests it is to
// send as DEVICE_INTR_SRQ calls to the client, in the order they were
// raised.  None is lost while the channel stands: they wait here while it
// connects or while the client is slow to read, up to kMaxQueued.  The
// fault armed for each call (intr_srq) shapes it: not sent, the channel
// dropped instead, a call that does not decode, or sent later (and those
// behind it with it).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "sim/faults.h"
#include "sim/rpc/message.h"

namespace gw::sim::services {

class IntrChannel {
 public:
  using Clock = rpc::Clock;
  static constexpr std::size_t kMaxQueued = 4096;

  IntrChannel(std::uint32_t program, std::uint32_t version)
      : program_(program), version_(version) {}

  enum class Taken {
    Queued,
    Withheld,  // a fault keeps it from being sent
    Broken,    // the channel ends: a fault drops it, or the client took
               // none of kMaxQueued requests
  };
  Taken request(const std::string& handle, FaultTable& faults,
                Clock::time_point now);
  // The next call that may leave at `now`.
  std::optional<rpc::Bytes> next(Clock::time_point now);
  // When the next call may leave; max when none waits.
  Clock::time_point nextDue() const;
  std::size_t queued() const { return queue_.size(); }

 private:
  struct Call {
    rpc::Bytes message;
    Clock::time_point notBefore;
  };
  std::uint32_t program_, version_;
  std::uint32_t xid_ = 1;
  std::deque<Call> queue_;
};

}  // namespace gw::sim::services
