#include "sim/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "sim/flash_file.h"
#include "sim/net_device.h"
#include "sim/state_file.h"
#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/proto/rpc/vxi11_core.h"

namespace gw::sim {
namespace {

using vxi11::proto::UniqueFd;

constexpr std::size_t kMaxConnections = 64;
// A client that does not read its replies stops being read from.
constexpr std::size_t kMaxPendingOut = 8 * 1024 * 1024;
// Nor is one that has this many replies held (reads waiting for something
// to read, slow faults): its further requests wait in its socket, and
// every other client is answered meanwhile.
constexpr std::size_t kMaxHeldPerConnection = 16;
constexpr std::size_t kMaxDatagram = 65536;

void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

UniqueFd openSocket(int type, in_addr_t address, int port,
                    std::uint16_t& bound) {
  UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  const int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof sa;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      (type == SOCK_STREAM && ::listen(fd.get(), 16) != 0) ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return UniqueFd();
  setNonBlocking(fd.get());
  bound = ntohs(sa.sin_port);
  return fd;
}

}  // namespace

Server::Server(const Options& options, UnitModel& model, FaultTable& faults)
    : options_(options),
      model_(model),
      faults_(faults),
      portmap_(ports_, faults),
      core_(model, faults),
      config_(model, faults) {}

Server::~Server() { stop(); }

std::vector<Program*> Server::programs() {
  std::vector<Program*> p = {&core_, &config_};
  if (!options_.useRpcbind) p.push_back(&portmap_);
  return p;
}

bool Server::start(std::string& error) {
  ports_.core = static_cast<std::uint16_t>(options_.corePort);
  ports_.config = static_cast<std::uint16_t>(options_.configPort);
  ports_.portmap = static_cast<std::uint16_t>(options_.portmapPort);
  if (!options_.netDevice.empty() &&
      !netDeviceUp(options_.netDevice, model_.live().mac, error))
    return false;
  if (!openListeners(error)) return false;
  registerRpcbind();
  publishState();
  writeReadyFile();
  return true;
}

bool Server::openListeners(std::string& error) {
  in_addr address{};
  inet_pton(AF_INET, options_.address.c_str(), &address);
  if (!options_.useRpcbind) {
    // UDP on every address, so broadcasts to the subnet arrive, unless the
    // unit stays on loopback, where none comes and none may reach it from a
    // LAN; with port 0 look for a number free on both UDP and TCP.
    const bool loopback = (ntohl(address.s_addr) >> 24) == 127;
    const in_addr_t udpAddress = loopback ? address.s_addr : INADDR_ANY;
    const bool pick = ports_.portmap == 0;
    for (int attempt = 0; attempt < 50 && !portmapUdp_; ++attempt) {
      std::uint16_t tcpPort = 0, udpPort = 0;
      portmapTcp_ =
          openSocket(SOCK_STREAM, address.s_addr, ports_.portmap, tcpPort);
      if (!portmapTcp_) break;
      portmapUdp_ = openSocket(SOCK_DGRAM, udpAddress, tcpPort, udpPort);
      if (portmapUdp_) {
        ports_.portmap = tcpPort;
      } else {
        portmapTcp_.reset();
        if (!pick) break;
      }
    }
    if (!portmapUdp_) {
      error = "cannot bind the portmapper to port " +
              std::to_string(ports_.portmap);
      closeListeners();
      return false;
    }
  }
  coreTcp_ = openSocket(SOCK_STREAM, address.s_addr, ports_.core, ports_.core);
  configTcp_ =
      openSocket(SOCK_STREAM, address.s_addr, ports_.config, ports_.config);
  if (!coreTcp_ || !configTcp_) {
    error = "cannot bind the core channel or configuration service";
    closeListeners();
    return false;
  }
  return true;
}

void Server::closeListeners() {
  portmapTcp_.reset();
  portmapUdp_.reset();
  coreTcp_.reset();
  configTcp_.reset();
}

void Server::registerRpcbind() {
  if (!options_.useRpcbind || registered_) return;
  pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  pmap_unset(GW_CONFIG_PROG, GW_CONFIG_VERS);
  const bool core =
      pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, ports_.core);
  const bool config =
      pmap_set(GW_CONFIG_PROG, GW_CONFIG_VERS, IPPROTO_TCP, ports_.config);
  if (!core || !config)
    std::fprintf(stderr, "gateway-sim: rpcbind registration failed\n");
  registered_ = true;
}

void Server::unregisterRpcbind() {
  if (!registered_) return;
  pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  pmap_unset(GW_CONFIG_PROG, GW_CONFIG_VERS);
  registered_ = false;
}

void Server::stop() {
  connections_.clear();
  closeListeners();
  unregisterRpcbind();
}

void Server::writeReadyFile() {
  if (options_.readyFile.empty()) return;
  const int portmap = options_.useRpcbind ? 111 : ports_.portmap;
  writeFileAtomically(options_.readyFile,
                      "portmap_port=" + std::to_string(portmap) + "\n" +
                          "core_port=" + std::to_string(ports_.core) + "\n" +
                          "config_port=" + std::to_string(ports_.config) +
                          "\n" + "pid=" + std::to_string(::getpid()) + "\n");
}

Kept Server::keptNow() const {
  Kept kept = model_.kept();
  const auto now = Clock::now();
  for (const auto& [done, area] : programming_) {
    if (done <= now) continue;
    kept.invalidAreas.insert(area);
    kept.areaCrcs.erase(area);
  }
  return kept;
}

void Server::publishState() {
  if (!options_.flashFile.empty()) {
    const std::string flash = flashText(keptNow());
    if (flash != lastFlash_ && writeFileAtomically(options_.flashFile, flash))
      lastFlash_ = flash;
  }
  if (options_.stateFile.empty()) return;
  const std::string text = stateText(model_, core_.openLinks());
  if (text == lastState_) return;
  if (writeFileAtomically(options_.stateFile, text)) lastState_ = text;
}

void Server::run(int stopFd, int powerCutFd) {
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;  // connection of each entry, 0 = other
    fds.push_back({stopFd, POLLIN, 0});
    ids.push_back(0);
    fds.push_back({powerCutFd, POLLIN, 0});
    ids.push_back(0);
    for (const UniqueFd* fd :
         {&portmapTcp_, &portmapUdp_, &coreTcp_, &configTcp_}) {
      if (!*fd) continue;
      fds.push_back({fd->get(), POLLIN, 0});
      ids.push_back(0);
    }
    for (auto& [id, c] : connections_) {
      const bool room =
          c.out.size() < kMaxPendingOut && c.held < kMaxHeldPerConnection;
      short events = room ? POLLIN : 0;
      if (!c.out.empty()) events |= POLLOUT;
      fds.push_back({c.fd.get(), events, 0});
      ids.push_back(id);
    }

    auto nextDue =
        held_.empty() ? Clock::time_point::max() : held_.begin()->first;
    if (down_) nextDue = std::min(nextDue, upAt_);
    const int timeoutMs = nextDue == Clock::time_point::max()
                              ? -1
                              : vxi11::proto::msLeft(nextDue);

    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0 && errno != EINTR) return;
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP))) return;
    if (n > 0 && (fds[1].revents & POLLIN)) {
      char drained[16];
      while (::read(powerCutFd, drained, sizeof drained) > 0) {
      }
      goDown();
      continue;
    }

    if (n > 0) {
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const int fd = fds[i].fd;
        if (ids[i] == 0) {
          // The listeners may have closed under a reboot answered earlier
          // in this round.
          if (down_) continue;
          if (fd == portmapUdp_.get())
            readDatagram();
          else if (fd == portmapTcp_.get() || fd == coreTcp_.get() ||
                   fd == configTcp_.get())
            acceptOn(fd);
          continue;
        }
        auto it = connections_.find(ids[i]);
        if (it == connections_.end()) continue;
        if (fds[i].revents & POLLOUT) flush(it->second);
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(ids[i]);
      }
    }
    deliverHeld();
    if (down_ && Clock::now() >= upAt_) comeBack();
    publishState();
  }
}

void Server::acceptOn(int listenFd) {
  UniqueFd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd || connections_.size() >= kMaxConnections) return;
  setNonBlocking(fd.get());
  // Replies are small and follow one another (a client may have several
  // calls on their way): none waits for the acknowledgement of the last.
  const int on = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  connections_[nextConnection_++].fd = std::move(fd);
}

void Server::readFrom(std::uint64_t id) {
  using Receive = vxi11::proto::RecordReader::Receive;
  Connection& reading = connections_.at(id);
  if (reading.records.receive(reading.fd.get()) == Receive::Closed) {
    closeConnection(id);
    return;
  }
  serveRecords(id);
}

// Answers the whole records that arrived, in order, while the connection
// lasts and has room for held replies; a record stream that broke ends the
// connection after the records before the break are answered.
void Server::serveRecords(std::uint64_t id) {
  Bytes record;
  for (;;) {
    auto it = connections_.find(id);
    if (it == connections_.end() || down_) return;
    Connection& c = it->second;
    if (c.held >= kMaxHeldPerConnection) return;
    if (!c.records.next(record)) {
      if (c.records.broken()) closeConnection(id);
      return;
    }
    answerRecord(id, record);
  }
}

void Server::hold(std::chrono::milliseconds delay, Held held) {
  if (held.connection != 0) ++connections_.at(held.connection).held;
  held_.emplace(Clock::now() + delay, std::move(held));
}

void Server::capture(const char* kind, const char* data, std::size_t size) {
  if (options_.captureDir.empty() || size == 0) return;
  char name[32];
  std::snprintf(name, sizeof name, "/%06llu-%s",
                static_cast<unsigned long long>(++captured_), kind);
  if (std::FILE* f = std::fopen((options_.captureDir + name).c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

void Server::answerRecord(std::uint64_t id, const Bytes& record) {
  capture("tcp-in", record.data(), record.size());
  CallContext context{id, false};
  const auto answer =
      dispatch(record.data(), record.size(), programs(), context);
  if (!answer) return;
  const Outcome& o = answer->outcome;
  if (o.powerCut) {
    goDown();
    return;
  }
  if (o.kind == Outcome::Kind::Drop) {
    closeConnection(id);
  } else if (o.kind != Outcome::Kind::NoReply) {
    const Bytes reply = encodeReply(*answer);
    capture("tcp-out", reply.data(), reply.size());
    Bytes message;
    vxi11::proto::appendRecord(message, reply);
    if (o.programming)
      programming_.emplace(Clock::now() + std::chrono::milliseconds(o.delayMs),
                           *o.programming);
    if (o.delayMs > 0) {
      hold(std::chrono::milliseconds(o.delayMs),
           {id, {}, std::move(message), o.rebootAfter});
      return;
    }
    Connection& c = connections_.at(id);
    c.out.insert(c.out.end(), message.begin(), message.end());
    if (o.rebootAfter)
      flushNow(id);
    else
      flush(c);
  }
  if (o.rebootAfter) goDown();
}

void Server::readDatagram() {
  char buffer[kMaxDatagram];
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  const ssize_t n = ::recvfrom(portmapUdp_.get(), buffer, sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&peer), &len);
  if (n <= 0) return;
  capture("udp-in", buffer, static_cast<std::size_t>(n));
  CallContext context{0, true};
  // Only the portmapper listens on UDP.
  std::vector<Program*> udpPrograms = {&portmap_};
  const auto answer =
      dispatch(buffer, static_cast<std::size_t>(n), udpPrograms, context);
  if (!answer) return;
  const Outcome& o = answer->outcome;
  if (o.kind == Outcome::Kind::Drop || o.kind == Outcome::Kind::NoReply) return;
  Bytes message = encodeReply(*answer);
  capture("udp-out", message.data(), message.size());
  if (o.delayMs > 0) {
    hold(std::chrono::milliseconds(o.delayMs), {0, peer, std::move(message)});
    return;
  }
  ::sendto(portmapUdp_.get(), message.data(), message.size(), 0,
           reinterpret_cast<sockaddr*>(&peer), sizeof peer);
}

// Sends what the socket takes now; false on a send error, which the next
// poll() reports as well.
bool Server::flush(Connection& c) {
  while (!c.out.empty()) {
    const ssize_t n =
        ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    c.out.erase(c.out.begin(), c.out.begin() + n);
  }
  return true;
}

// Writes a connection's replies out before the unit goes away, waiting a
// little for a slow reader.
void Server::flushNow(std::uint64_t id) {
  Connection& c = connections_.at(id);
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  while (flush(c) && !c.out.empty() &&
         vxi11::proto::waitFor(c.fd.get(), POLLOUT, deadline) ==
             vxi11::proto::Wait::Ready) {
  }
}

void Server::closeConnection(std::uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  connections_.erase(it);
  core_.connectionClosed(id);
  config_.connectionClosed(id);
  std::erase_if(held_,
                [id](const auto& e) { return e.second.connection == id; });
}

// Sends the replies that are due, oldest first; a connection that had no
// room for more held replies is served again once it has.
void Server::deliverHeld() {
  const auto now = Clock::now();
  programming_.erase(programming_.begin(), programming_.upper_bound(now));
  std::vector<std::uint64_t> roomAgain;
  while (!down_ && !held_.empty() && held_.begin()->first <= now) {
    Held h = std::move(held_.extract(held_.begin()).mapped());
    if (h.connection == 0) {
      if (portmapUdp_)
        ::sendto(portmapUdp_.get(), h.message.data(), h.message.size(), 0,
                 reinterpret_cast<sockaddr*>(&h.peer), sizeof h.peer);
      continue;
    }
    auto it = connections_.find(h.connection);
    if (it == connections_.end()) continue;
    Connection& c = it->second;
    if (c.held-- == kMaxHeldPerConnection) roomAgain.push_back(h.connection);
    c.out.insert(c.out.end(), h.message.begin(), h.message.end());
    if (h.rebootAfter) {
      flushNow(h.connection);
      goDown();
    } else {
      flush(c);
    }
  }
  for (const std::uint64_t id : roomAgain) serveRecords(id);
}

void Server::goDown() {
  if (down_) return;
  const auto now = Clock::now();
  for (const auto& [done, area] : programming_)
    if (done > now) model_.cutArea(area);
  programming_.clear();
  netDevice(false);
  connections_.clear();
  held_.clear();
  closeListeners();
  unregisterRpcbind();
  core_.clear();
  down_ = true;
  upAt_ = Clock::now() + std::chrono::milliseconds(
                             static_cast<long long>(rebootSeconds() * 1000.0));
}

void Server::netDevice(bool up) {
  if (options_.netDevice.empty()) return;
  std::string error;
  const bool done =
      up ? netDeviceUp(options_.netDevice, model_.live().mac, error)
         : netDeviceDown(options_.netDevice, error);
  if (!done)
    std::fprintf(stderr, "gateway-sim: cannot take %s %s: %s\n",
                 options_.netDevice.c_str(), up ? "up" : "down", error.c_str());
}

double Server::rebootSeconds() {
  if (options_.rebootSecondsMax < options_.rebootSeconds)
    return options_.rebootSeconds;
  std::uniform_real_distribution<double> draw(options_.rebootSeconds,
                                              options_.rebootSecondsMax);
  return draw(random_);
}

void Server::comeBack() {
  // A unit back from a reboot listens on new ports, unless told its ports:
  // a client must ask the portmapper again.
  const std::uint16_t coreBefore = ports_.core, configBefore = ports_.config;
  std::string error;
  for (int attempt = 0;; ++attempt) {
    if (options_.corePort == 0) ports_.core = 0;
    if (options_.configPort == 0) ports_.config = 0;
    if (!openListeners(error)) {
      // The old ports are not free yet; try again shortly.
      upAt_ = Clock::now() + std::chrono::milliseconds(100);
      return;
    }
    const bool same =
        (options_.corePort == 0 && ports_.core == coreBefore) ||
        (options_.configPort == 0 && ports_.config == configBefore);
    if (!same || attempt == 10) break;
    closeListeners();
  }
  down_ = false;
  model_.reboot();
  netDevice(true);
  faults_.rebooted();
  registerRpcbind();
  publishState();
  writeReadyFile();
}

}  // namespace gw::sim
