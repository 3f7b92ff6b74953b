/*
 * Ties network events to the services and carries out their decisions. received() dispatches a
 * call, carryOut() deals with its reply, and apply() with whatever else the effect asks. A reply
 * that cannot go yet sits in later_ under a key parked with the network, until due() or settle()
 * takes it out. interrupts_ links a client's core connection to the connection the unit made back
 * to it. goDown() throws both maps away with the listeners, and tick() later brings the unit back
 * through comeBack().
 */
#include "sim/gateway.h"

#include <arpa/inet.h>
#include <unistd.h>

#include "sim/unit/state_file.h"
#include "vxi11/proto/mac_text.h"

namespace gw::sim {
namespace {

// Bytes an interrupt channel may have on their way before the service
// requests behind them wait in its queue instead.
constexpr std::size_t kInterruptsInFlight = 64 * 1024;

// The low bit keeps waits apart from held replies, whose keys start at 2 and go up by 2. Wait 5
// becomes key 11, and 11 shifted right gives 5 again.
net::WaitKey keyOfWait(rpc::WaitId id) { return id << 1 | 1; }
rpc::WaitId waitOfKey(net::WaitKey key) { return key >> 1; }

}  // namespace

// The members are initialised in the order the class declares them, so ports_ exists before the
// services that are given it, and core_ before async_. Options, model and faults are held by
// reference and must outlive the gateway.
Gateway::Gateway(const Options& options, unit::UnitModel& model,
                 FaultTable& faults)
    : options_(options),
      model_(model),
      faults_(faults),
      life_(model, faults,
            {options.rebootSeconds, options.rebootSecondsMax, options.netDevice,
             options.stateFile, options.flashFile}),
      bus_(options.instruments, options.busAddress),
      portmap_(ports_, faults),
      core_(model, bus_, faults, ports_, options.maxLinks),
      config_(model, faults),
      async_(core_, faults) {
  network_.captureInto(options.captureDir);
}

bool Gateway::start(std::string& error) {
  // These are the ports asked for; openListeners() replaces them with the ones really bound, so
  // what is announced and written below must come after it.
  ports_.core = static_cast<std::uint16_t>(options_.corePort);
  ports_.config = static_cast<std::uint16_t>(options_.configPort);
  ports_.portmap = static_cast<std::uint16_t>(options_.portmapPort);
  if (!life_.powerOn(error) || !openListeners(error)) return false;
  if (options_.useRpcbind) rpcbind_.announce(ports_.core, ports_.config);
  publish();
  writeReadyFile();
  return true;
}

void Gateway::run(int stopFd, int powerCutFd, int dropFd) {
  network_.run(*this, stopFd, powerCutFd, dropFd);
}

void Gateway::stop() {
  network_.closeAll();
  network_.closeListeners();
  rpcbind_.withdraw();
}

// Binds all listeners or none: a failure closes those already open, so comeBack() can simply try
// again. A portmapper port picked at the first bind stays in ports_.portmap and is asked for again
// after a reboot.
bool Gateway::openListeners(std::string& error) {
  in_addr address{};
  inet_pton(AF_INET, options_.address.c_str(), &address);
  if (!options_.useRpcbind) {
    // UDP on every address, so broadcasts to the subnet arrive, unless the
    // unit stays on loopback, where none comes and none may reach it from a
    // LAN.
    const bool loopback = (ntohl(address.s_addr) >> 24) == 127;
    const in_addr_t udpAddress = loopback ? address.s_addr : INADDR_ANY;
    if (!network_.listenPair(kPortmapTcp, kPortmapUdp, address.s_addr,
                             udpAddress, ports_.portmap)) {
      error = "cannot bind the portmapper to port " +
              std::to_string(ports_.portmap);
      network_.closeListeners();
      return false;
    }
  }
  // The abort channel takes a new port each time, which create_link names.
  ports_.async = 0;
  if (!network_.listenTcp(kCore, address.s_addr, ports_.core) ||
      !network_.listenTcp(kConfig, address.s_addr, ports_.config) ||
      !network_.listenTcp(kAsync, address.s_addr, ports_.async)) {
    error = "cannot bind the core channel or configuration service";
    network_.closeListeners();
    return false;
  }
  return true;
}

// A connection id of 0 marks a datagram. The core, configuration and portmapper TCP ports share
// one list, so a call for any of those programs is answered on each of them, except that the
// portmapper is left out when rpcbind does its work.
std::vector<rpc::Program*> Gateway::programs(const net::From& from) {
  // Only the portmapper listens on UDP, and only the abort channel on its
  // port.
  if (from.connection == 0) return {&portmap_};
  if (from.listener == kAsync) return {&async_};
  std::vector<rpc::Program*> p = {&core_, &config_};
  if (!options_.useRpcbind) p.push_back(&portmap_);
  return p;
}

void Gateway::received(const net::From& from, const net::Bytes& message) {
  // What the client says on an interrupt channel (its replies) is not
  // listened to.
  if (from.listener < 0) return;
  const rpc::CallContext context{from.connection, from.connection == 0, 0,
                                 Clock::now(),
                                 ntohl(from.peer.sin_addr.s_addr)};
  const auto answer =
      rpc::dispatch(message.data(), message.size(), programs(from), context);
  // Without an answer from the dispatcher nothing is sent and the connection is left as it is.
  if (answer) carryOut(from, answer->xid, answer->outcome);
}

// The checks go from strongest to weakest: a power cut loses the reply, a wait puts it off
// undecided, a drop ends the connection, and only then is a reply encoded. With a delay of 200 ms
// and rebootAfter, the encoded reply is parked for now + 200 ms and due() does the reboot once it
// is sent.
void Gateway::carryOut(const net::From& from, std::uint32_t xid,
                       const rpc::Outcome& outcome) {
  using Kind = rpc::Reply::Kind;
  const rpc::Reply& reply = outcome.reply;
  const rpc::Effect& effect = outcome.effect;
  const net::ConnectionId id = from.connection;
  if (effect.powerCut) {
    // What was answered before the cut had left the unit already.
    network_.flushNow(id);
    goDown();
    return;
  }
  if (effect.waitsUntil) {
    const net::WaitKey key = keyOfWait(effect.wait);
    // The entry has no message and is marked undecided, so when its time runs out due() asks the
    // core channel for the outcome.
    later_[key] = {from, xid, {}, false, false};
    network_.park(id, key, *effect.waitsUntil);
  } else if (reply.kind == Kind::Drop) {
    network_.close(id);
    // close() does not report back through closed(), so the services are told here.
    connectionGone(id);
  } else if (reply.kind != Kind::NoReply) {
    rpc::Bytes message = rpc::encodeReply(xid, reply);
    const auto now = Clock::now();
    const auto delay = std::chrono::milliseconds(effect.delayMs);
    // Timed from the moment the reply leaves, delay included, not from when the call came in.
    if (effect.programming) life_.programming(*effect.programming, now + delay);
    if (effect.delayMs > 0) {
      const net::WaitKey key = nextKey_;
      nextKey_ += 2;
      later_[key] = {from, xid, std::move(message), effect.rebootAfter, true};
      network_.park(id, key, now + delay);
      // Only the reply and a reboot wait for the delay; the other effects happen now.
      apply(effect);
      return;
    }
    if (id == 0) {
      network_.sendTo(from.listener, from.peer, message);
    } else {
      network_.send(id, message);
      // goDown() discards whatever is still queued, so the reply has to be out before it.
      if (effect.rebootAfter) network_.flushNow(id);
    }
  }
  if (effect.rebootAfter) {
    // The rest of the effect is left out on purpose, as the waits and interrupt channels it would
    // act on are gone.
    goDown();
    return;
  }
  apply(effect);
}

// Waits are settled first, and each may come back here through carryOut(). A close goes before an
// open, so one effect holding both ends with the new channel in place. The pump at the end sends
// requests queued just above without waiting for the next tick.
void Gateway::apply(rpc::Effect effect) {
  for (const rpc::Settled& s : effect.settled) settle(s);
  const auto now = Clock::now();
  for (const rpc::ServiceRequest& r : effect.serviceRequests) {
    const auto it = interrupts_.find(r.connection);
    // A service request for a client without an interrupt channel is dropped.
    if (it == interrupts_.end()) continue;
    using Taken = services::IntrChannel::Taken;
    if (it->second.channel.request(r.handle, faults_, now) == Taken::Broken)
      closeInterrupts(r.connection);
  }
  if (effect.intrClose) closeInterrupts(*effect.intrClose);
  if (effect.intrOpen) openInterrupts(*effect.intrOpen);
  pumpInterrupts(now);
}

// A wait that is no longer in later_ is ignored. One with a new deadline is parked again under the
// same key, after unpark() so that the key is not parked twice; otherwise its reply goes out
// through carryOut(), which may hold it back once more under a new key.
void Gateway::settle(const rpc::Settled& s) {
  const net::WaitKey key = keyOfWait(s.wait);
  const auto it = later_.find(key);
  if (it == later_.end()) return;
  network_.unpark(key);
  if (s.waitsUntil) {
    network_.park(it->second.from.connection, key, *s.waitsUntil);
    return;
  }
  // Taken out of the map before carryOut() runs, since that may add to later_ or remove from it.
  const Later later = std::move(it->second);
  later_.erase(it);
  rpc::Outcome outcome;
  outcome.reply = s.reply;
  outcome.effect.delayMs = s.delayMs;
  carryOut(later.from, later.xid, outcome);
}

// The network has already unparked the key. An undecided wait gets its outcome from the core
// channel now, while a decided one has its message ready and only needs sending. A key without an
// entry belonged to something cleared meanwhile and is ignored.
void Gateway::due(net::WaitKey key) {
  const auto it = later_.find(key);
  if (it == later_.end()) return;
  const Later later = std::move(it->second);
  later_.erase(it);
  const net::ConnectionId id = later.from.connection;
  if (!later.decided) {
    carryOut(later.from, later.xid, core_.due(waitOfKey(key), Clock::now()));
    return;
  }
  if (id == 0) {
    network_.sendTo(later.from.listener, later.from.peer, later.message);
    return;
  }
  network_.send(id, later.message);
  if (later.rebootAfter) {
    network_.flushNow(id);
    goDown();
  }
}

// The channel starts with up false, so requests gather in it until connected() reports success. A
// connection that fails at once is also reported there, never from inside connect(), so the entry
// is in the map by then.
void Gateway::openInterrupts(const rpc::IntrChannelOpen& open) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(open.address);
  to.sin_port = htons(open.port);
  // From the unit's own address, where the client linked to it, not the
  // one the route would pick (on loopback, 127.0.0.1 for any unit), so a
  // client that takes calls only from its gateway takes these.
  in_addr self{};
  inet_pton(AF_INET, options_.address.c_str(), &self);
  // emplace() would leave an existing entry untouched, so the old channel has to be removed first.
  interrupts_.erase(open.connection);
  interrupts_.emplace(
      open.connection,
      Interrupts{network_.connect(to, self.s_addr), false,
                 services::IntrChannel(open.program, open.version)});
}

// The network does not report its own close(), so the core channel is told of the loss here.
void Gateway::closeInterrupts(net::ConnectionId connection) {
  const auto it = interrupts_.find(connection);
  if (it == interrupts_.end()) return;
  network_.close(it->second.out);
  interrupts_.erase(it);
  core_.intrLost(connection);
}

// Moves calls from the channels to the network until 64 KiB wait on a connection or the channel
// has nothing due. The result is the earliest time a channel wants to be asked again, or max when
// none does.
Gateway::Clock::time_point Gateway::pumpInterrupts(Clock::time_point now) {
  auto next = Clock::time_point::max();
  for (auto& [connection, i] : interrupts_) {
    if (!i.up) continue;
    while (network_.pendingOut(i.out) < kInterruptsInFlight) {
      std::optional<rpc::Bytes> call = i.channel.next(now);
      if (!call) break;
      network_.send(i.out, *call);
    }
    // A full connection sets no time: the loop wakes when the socket takes data again, and the
    // tick that follows pumps anew.
    if (network_.pendingOut(i.out) < kInterruptsInFlight)
      next = std::min(next, i.channel.nextDue());
  }
  return next;
}

// The id is the unit's outgoing connection while the map is keyed by the client's, hence the
// search. The key is copied because a failure erases its entry, and the loop ends after apply(),
// which may change the map.
void Gateway::connected(net::ConnectionId id, bool up) {
  for (auto it = interrupts_.begin(); it != interrupts_.end(); ++it) {
    if (it->second.out != id) continue;
    const net::ConnectionId connection = it->first;
    if (up)
      it->second.up = true;
    else
      interrupts_.erase(it);
    apply(core_.intrConnected(connection, up));
    return;
  }
}

// Serves both sorts of connection: an interrupt channel only costs the client its channel,
// anything else is a client that left.
void Gateway::closed(net::ConnectionId id) {
  for (auto it = interrupts_.begin(); it != interrupts_.end(); ++it) {
    if (it->second.out != id) continue;
    // The client ended its interrupt channel.
    const net::ConnectionId connection = it->first;
    interrupts_.erase(it);
    core_.intrLost(connection);
    return;
  }
  connectionGone(id);
}

void Gateway::connectionGone(net::ConnectionId id) {
  // Held replies go first, so a wait the core channel settles for this connection finds no entry
  // and sends nothing.
  std::erase_if(later_,
                [id](const auto& e) { return e.second.from.connection == id; });
  apply(core_.connectionClosed(id, Clock::now()));
  config_.connectionClosed(id);
}

void Gateway::powerCut() { goDown(); }

// Every connection ends at once; what the unit holds stays, and the
// listeners and programming under way go on.
void Gateway::cableGlitch() {
  const std::vector<net::ConnectionId> ids = network_.closeAll();
  // The connections these name are closed already, so service requests raised in the loop below
  // must not find them.
  interrupts_.clear();
  for (const net::ConnectionId id : ids) connectionGone(id);
}

// A second cut while the unit is down changes nothing, so it does not lengthen the reboot. Nothing
// is reported client by client; the waits, channels and core state are cleared as a whole.
void Gateway::goDown() {
  if (life_.down()) return;
  life_.goDown(Clock::now());
  network_.closeAll();
  later_.clear();
  interrupts_.clear();
  network_.closeListeners();
  rpcbind_.withdraw();
  core_.clear();
}

void Gateway::comeBack() {
  // A unit back from a reboot listens on new ports, unless told its ports:
  // a client must ask the portmapper again.
  const std::uint16_t coreBefore = ports_.core, configBefore = ports_.config;
  std::string error;
  // Binds again while the kernel hands back an old number: if the core port was 40001 and comes
  // out as 40001 again, all listeners are closed and another try is made. The eleventh try is kept
  // whatever it gives.
  for (int attempt = 0;; ++attempt) {
    if (options_.corePort == 0) ports_.core = 0;
    if (options_.configPort == 0) ports_.config = 0;
    if (!openListeners(error)) {
      // The old ports are not free yet; try again shortly.
      life_.retryAt(Clock::now() + std::chrono::milliseconds(100));
      return;
    }
    // A port fixed by the options is left out of the comparison, since it is meant to stay the
    // same.
    const bool same =
        (options_.corePort == 0 && ports_.core == coreBefore) ||
        (options_.configPort == 0 && ports_.config == configBefore);
    if (!same || attempt == 10) break;
    network_.closeListeners();
  }
  life_.comeBack();
  if (options_.useRpcbind) rpcbind_.announce(ports_.core, ports_.config);
  publish();
  writeReadyFile();
}

// The network calls this after each round and sleeps no longer than the time returned. While the
// unit is down that is at most upAt(), so it comes back even with no traffic; max means there is
// nothing to wait for.
Gateway::Clock::time_point Gateway::tick(Clock::time_point now) {
  if (life_.down() && now >= life_.upAt()) comeBack();
  const Clock::time_point interrupts = pumpInterrupts(now);
  publish();
  return std::min(interrupts,
                  life_.down() ? life_.upAt() : Clock::time_point::max());
}

void Gateway::publish() {
  life_.publish(Clock::now(), [this] {
    return "links=" + std::to_string(core_.openLinks()) + "\n" +
           core_.stateText();
  });
}

// Written anew after each reboot, because the ports may have changed; the listeners must be bound
// first. With rpcbind the portmapper port is the standard 111.
void Gateway::writeReadyFile() {
  if (options_.readyFile.empty()) return;
  const int portmap = options_.useRpcbind ? 111 : ports_.portmap;
  unit::writeFileAtomically(
      options_.readyFile,
      "portmap_port=" + std::to_string(portmap) + "\n" +
          "core_port=" + std::to_string(ports_.core) + "\n" +
          "config_port=" + std::to_string(ports_.config) + "\n" +
          "abort_port=" + std::to_string(ports_.async) + "\n" +
          "pid=" + std::to_string(::getpid()) + "\n");
}

std::string Gateway::announcement() const {
  const std::string portmap =
      options_.useRpcbind ? "111 (rpcbind)" : std::to_string(ports_.portmap);
  const unit::Settings& unit = model_.live();
  return "gateway-sim: listening on " + options_.address +
         ", portmapper port " + portmap + ", core port " +
         std::to_string(ports_.core) + ", configuration port " +
         std::to_string(ports_.config) + "; serial " + unit.serial + ", MAC " +
         vxi11::proto::mac::format(unit.mac) + ", firmware " +
         model_.firmwareDate();
}

}  // namespace gw::sim
