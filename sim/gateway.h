// The gateway: the network part, the unit's life, the bus and the
// services put together.  Each call that arrives goes to its service, and
// what the service answers (a reply and an effect) is carried out here:
// the reply sent, held back, withheld or parked until the service decides
// it, the replies of waiting calls it decided sent, service requests sent
// on interrupt channels, the unit rebooted or its power cut.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/bus/bus.h"
#include "sim/faults.h"
#include "sim/net/network.h"
#include "sim/options.h"
#include "sim/rpc/message.h"
#include "sim/rpcbind.h"
#include "sim/services/async_service.h"
#include "sim/services/config_service.h"
#include "sim/services/core_service.h"
#include "sim/services/intr_channel.h"
#include "sim/services/portmap_service.h"
#include "sim/unit/lifecycle.h"
#include "sim/unit/unit_model.h"

namespace gw::sim {

class Gateway : private net::Handler {
 public:
  using Clock = vxi11::proto::Clock;

  Gateway(const Options& options, unit::UnitModel& model, FaultTable& faults);
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Powers on and binds every listener (and registers with rpcbind when
  // told to).
  bool start(std::string& error);
  // Serves until `stopFd` becomes readable.  Each byte that arrives on
  // `powerCutFd` cuts the unit's power at that instant: it drops off the
  // network at once and comes back after its reboot time with what it had
  // saved (and its areas as programmed so far).  Each byte on `dropFd`
  // drops every open connection at once, as a cable glitch does: the unit
  // stays up with all it holds and takes new connections.
  void run(int stopFd, int powerCutFd = -1, int dropFd = -1);
  // Closes everything and unregisters from rpcbind.
  void stop();
  // One line for whoever started the unit, once start() succeeded: where
  // it listens and which unit it is.
  std::string announcement() const;

 private:
  // The listeners' tags.
  enum Listener { kPortmapTcp, kPortmapUdp, kCore, kConfig, kAsync };
  // A reply that goes later: held back by a slow fault or while a flash
  // area is programmed (its message is made), or a call that waits for
  // the core channel to decide it.
  struct Later {
    net::From from;
    std::uint32_t xid = 0;
    rpc::Bytes message;
    bool rebootAfter = false;
    bool decided = true;
  };
  // An interrupt channel: the connection the unit made for a client's
  // core channel connection, and what waits to go on it.
  struct Interrupts {
    net::ConnectionId out = 0;
    bool up = false;
    services::IntrChannel channel;
  };

  void received(const net::From& from, const net::Bytes& message) override;
  void closed(net::ConnectionId id) override;
  void connected(net::ConnectionId id, bool up) override;
  void due(net::WaitKey key) override;
  void powerCut() override;
  void cableGlitch() override;
  Clock::time_point tick(Clock::time_point now) override;

  std::vector<rpc::Program*> programs(const net::From& from);
  // What a service answered, carried out.
  void carryOut(const net::From& from, std::uint32_t xid,
                const rpc::Outcome& outcome);
  // What an effect asks besides the reply: waits decided, service
  // requests, interrupt channels opened and closed.
  void apply(rpc::Effect effect);
  void settle(const rpc::Settled& settled);
  void openInterrupts(const rpc::IntrChannelOpen& open);
  void closeInterrupts(net::ConnectionId connection);
  // Sends the service requests each interrupt channel may send now; when
  // the next one may go.
  Clock::time_point pumpInterrupts(Clock::time_point now);
  void connectionGone(net::ConnectionId id);
  bool openListeners(std::string& error);
  void goDown();
  void comeBack();
  void publish();
  void writeReadyFile();

  const Options& options_;
  unit::UnitModel& model_;
  FaultTable& faults_;
  unit::Lifecycle life_;
  net::Network network_;
  bus::Bus bus_;
  services::Ports ports_;
  services::PortmapService portmap_;
  services::CoreService core_;
  services::ConfigService config_;
  services::AsyncService async_;
  Rpcbind rpcbind_;
  // By the network's key: a reply held back has an even key, a call the
  // core channel decides the key of its wait id (odd).
  std::map<net::WaitKey, Later> later_;
  net::WaitKey nextKey_ = 2;
  // By the core channel connection they serve.
  std::map<net::ConnectionId, Interrupts> interrupts_;
};

}  // namespace gw::sim
