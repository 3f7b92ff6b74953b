// The VXI-11 core channel, program 0x0607AF version 1: links to the unit
// itself ("inst0"), to the bus interface ("gpib0") and to the instruments
// on it ("gpib0,N" or "gpib0,N,M"); writes and reads, the device
// procedures, locks, service requests and the interrupt channel.
#pragma once

#include <map>
#include <string>

#include "sim/bus/bus.h"
#include "sim/faulted_call.h"
#include "sim/faults.h"
#include "sim/rpc/message.h"
#include "sim/services/link_table.h"
#include "sim/services/portmap_service.h"
#include "sim/services/waits.h"
#include "sim/unit/unit_model.h"
#include "vxi11/proto/rpc/vxi11_core.h"

namespace gw::sim::services {

using rpc::CallContext;
using rpc::Outcome;

class CoreService : public rpc::Program {
 public:
  using Clock = rpc::Clock;
  static constexpr std::uint32_t kMaxRecvSize = 1024;
  static constexpr std::size_t kMaxMessage = 64 * 1024;
  // A read of the unit's own device with no reply waiting gives up after
  // the client's io_timeout, but never holds a reply back for longer than
  // this.
  static constexpr unsigned kMaxReadWaitMs = 10000;
  // Nor does any wait on the bus: for an instrument, for a lock.
  static constexpr unsigned kMaxBusWaitMs = 60000;
  // How long the interrupt channel may take to connect.
  static constexpr int kIntrConnectMs = 3000;

  CoreService(unit::UnitModel& model, bus::Bus& bus, FaultTable& faults,
              const Ports& ports, int maxLinks = LinkTable::kDefaultMaxLinks)
      : model_(model),
        bus_(bus),
        faults_(faults),
        ports_(ports),
        links_(maxLinks) {}
  std::uint32_t number() const override;
  std::uint32_t version() const override;
  Outcome call(std::uint32_t proc, XDR* args,
               const CallContext& context) override;

  // Every link of a closed connection ends with it, and its interrupt
  // channel; what that decides for the calls of other connections.
  rpc::Effect connectionClosed(std::uint64_t connection, Clock::time_point now);
  // A reboot: no link, no wait, no channel survives it.
  void clear();
  int openLinks() const { return links_.size(); }

  // The reply to a waiting call whose time is up.
  Outcome due(rpc::WaitId wait, Clock::time_point now);
  // device_abort from the abort channel: what link `lid` waits for ends
  // at once with "abort".  VXI11_INVALID_LINK for no such link.
  int abort(int lid, rpc::Effect& effect);
  // The interrupt channel of `connection` connected, or could not; or it
  // ended from the client's side.
  rpc::Effect intrConnected(std::uint64_t connection, bool up);
  void intrLost(std::uint64_t connection) { intr_.erase(connection); }

  // The state file's lines of the links, the bus and the interrupt
  // channels.
  std::string stateText() const;

 private:
  struct IntrChannel {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool up = false;
  };
  // A procedure of a link that needs the link free of other links' locks;
  // what it answers for an error.
  using Body = std::function<Outcome(rpc::WaitId self, Clock::time_point now)>;
  using ErrorReply = std::function<Outcome(int error)>;

  Outcome createLink(XDR* args, const CallContext& context);
  Outcome write(XDR* args, const CallContext& context);
  Outcome read(XDR* args, const CallContext& context);
  Outcome docmd(XDR* args, const CallContext& context);
  Outcome destroyLink(XDR* args, const CallContext& context);
  Outcome generic(std::uint32_t proc, XDR* args, const CallContext& context);
  Outcome lock(XDR* args, const CallContext& context);
  Outcome unlock(XDR* args, const CallContext& context);
  Outcome enableSrq(XDR* args, const CallContext& context);
  Outcome createIntrChan(XDR* args, const CallContext& context);
  Outcome destroyIntrChan(const CallContext& context);

  // The unit's own device: as it always was.
  Outcome gatewayWrite(Link& link, const std::string& data, int flags,
                       FaultedCall& call);
  Outcome gatewayRead(Link& link, const Device_ReadParms& p,
                      const FaultedCall& call);
  // An instrument's or the interface's.
  Outcome busWrite(int lid, const std::string& data, int flags);
  Outcome busRead(int lid, const Device_ReadParms& p, rpc::WaitId self,
                  Clock::time_point now, const std::optional<Fault>& fault);

  // Runs `body` now when no other link's lock keeps the link's target
  // from it; else it waits for the lock up to `lockTimeoutMs` when
  // `wait`, or answers "device locked".
  Outcome whenUnlocked(int lid, bool wait, unsigned lockTimeoutMs,
                       const CallContext& context, const FaultedCall& call,
                       Body body, ErrorReply error);
  // A call that waits for its instrument until `until`, then answers
  // what `expire` gives; `end` for a call cut short.
  Outcome waitForInstrument(rpc::WaitId self, int lid, Clock::time_point until,
                            const std::optional<Fault>& fault,
                            std::function<Outcome()> expire, ErrorReply end);
  // Locks were released: the calls that waited for them go on, oldest
  // first, while they are free.
  void locksReleased(Clock::time_point now);
  // A waiting call decided: its reply goes into this call's effect.
  void settle(rpc::WaitId id, const Outcome& outcome,
              const std::optional<Fault>& fault);
  // The service requests the bus raised, to every link that enabled them.
  void collectServiceRequests();
  // Ends the waits of a link that is gone.
  void endWaitsOf(int lid, int error);

  unit::UnitModel& model_;
  bus::Bus& bus_;
  FaultTable& faults_;
  const Ports& ports_;
  LinkTable links_;
  Waits waits_;
  std::map<std::uint64_t, IntrChannel> intr_;
  // What the call being served decides besides its own reply: settled
  // waits, service requests.
  rpc::Effect sideEffect_;
};

}  // namespace gw::sim::services
