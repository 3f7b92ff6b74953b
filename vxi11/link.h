// One link to a device of a unit, on a connection shared with the other
// links of its context to that unit: the device's I/O (the write and read
// loops), its status byte, trigger, clear, remote, local, locks, service
// requests and gateway commands, and an abort from another thread.  Each
// operation takes the budget of the call it belongs to, so the bound of
// that call holds whatever the unit does.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vxi11/call_budget.h"
#include "vxi11/call_gate.h"
#include "vxi11/core_procs.h"
#include "vxi11/gateway.h"

namespace vxi11 {

class Link {
 public:
  Link(std::shared_ptr<Gateway> gateway, const core::LinkReply& reply,
       std::string device);
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Creates the link to `device` over the gateway's core channel.
  static int create(const std::shared_ptr<Gateway>& gateway,
                    const std::string& device, std::int32_t clientId,
                    bool lockDevice, std::uint32_t lockTimeoutMs,
                    const CallBudget& budget, std::unique_ptr<Link>& out);

  Gateway& gateway() { return *gateway_; }
  const std::shared_ptr<Gateway>& sharedGateway() const { return gateway_; }
  std::int32_t lid() const { return lid_; }
  const std::string& device() const { return device_; }

  // The marker of the call under way, which abort() ends; made and undone
  // by the call (one at a time on a link).
  class Call {
   public:
    explicit Call(Link& link);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    const rpc::Stop* stop() const { return &stop_; }
    bool aborted() const { return stop_.requested.load(); }

   private:
    Link& link_;
    rpc::Stop stop_;
  };

  // Sends data[0, size) in pieces the device takes, END on the last if
  // `end`; `written` counts the bytes the device took.
  int write(std::int32_t flags, const std::uint8_t* data, std::size_t size,
            bool end, const CallBudget& budget, const Call* call,
            std::size_t& written);
  // Reads into buffer[written, capacity) until the reply ends (END, or
  // the termination character with VXI11_FLAG_TERMCHRSET) or the buffer
  // is full; `reason` holds the reasons of the last piece.  With `drain`,
  // a reply longer than the buffer is read on to its end and the rest
  // dropped; without, the call ends with the buffer full (REASON_REQCNT).
  int read(std::int32_t flags, char term, std::uint8_t* buffer,
           std::size_t capacity, std::size_t& written, int& reason, bool drain,
           const CallBudget& budget, const Call* call);
  // A write of the whole message with END, then a read of its reply, the
  // read sent right behind the write: one round trip.  Statuses as
  // write() then read() would give them.
  int query(const std::uint8_t* data, std::size_t size, std::int32_t flags,
            char term, std::uint8_t* buffer, std::size_t capacity,
            std::size_t& written, int& reason, bool drain,
            const CallBudget& budget, const Call* call);

  int readStb(std::int32_t flags, std::uint8_t& stb, const CallBudget& budget);
  int generic(std::uint32_t proc, std::int32_t flags, const CallBudget& budget);
  int lock(std::int32_t flags, const CallBudget& budget);
  int unlock(const CallBudget& budget);
  int enableSrq(bool enable, const std::vector<std::uint8_t>& handle,
                const CallBudget& budget);
  int docmd(std::int32_t cmd, std::int32_t dataSize,
            const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out,
            const CallBudget& budget, const Call* call = nullptr);
  // destroy_link; `linksLeft` is the count of links still on the
  // connection.
  int destroy(const CallBudget& budget, int& linksLeft);

  // From another thread: the call under way on the link (if any) ends
  // with VXI11_ABORT, as the unit ends it or `graceMs` after this began,
  // and device_abort goes over the gateway's abort channel, connected on
  // first use by the budget's connect deadline.
  int abort(const CallBudget& budget, int graceMs);

  // One call at a time on a link: the callers of one handle queue here,
  // each within its own deadline.
  CallGate& calls() { return calls_; }

  // Settings of the session API's calls.
  std::atomic<int> ioTimeoutMs{0};
  std::atomic<int> lockWaitMs{0};
  std::atomic<int> termChar{-1};  // -1: reads end at END only

 private:
  class ShortPieces;
  std::size_t writeChunk() const;
  static std::uint32_t readRequest(std::size_t capacity, std::size_t written);
  int readOn(std::int32_t flags, char term, std::uint8_t* buffer,
             std::size_t capacity, std::size_t& written, int& reason,
             bool drain, const CallBudget& budget, const Call* call,
             std::optional<std::uint32_t> sent);
  int drainTail(std::int32_t flags, char term, const CallBudget& budget,
                const Call* call, ShortPieces& shortPieces);

  std::shared_ptr<Gateway> gateway_;
  const std::int32_t lid_;
  const std::uint32_t maxRecvSize_;
  const std::uint16_t abortPort_;
  const std::string device_;
  CallGate calls_;
  std::mutex stopMutex_;
  rpc::Stop* current_ = nullptr;  // the call under way
};

}  // namespace vxi11
