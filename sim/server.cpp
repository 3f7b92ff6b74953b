// The unit's poll() loop and its connections: records read, answered,
// held back and written.
#include "sim/server.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sim/net_device.h"
#include "sim/server_sockets.h"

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

void Server::stop() {
  connections_.clear();
  closeListeners();
  unregisterRpcbind();
}

void Server::run(int stopFd, int powerCutFd, int dropFd) {
  // The first entries: the signals' pipes.
  constexpr std::size_t kSignalFds = 3;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;  // connection of each entry, 0 = other
    for (const int fd : {stopFd, powerCutFd, dropFd}) {
      fds.push_back({fd, POLLIN, 0});
      ids.push_back(0);
    }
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
    if (n > 0 && (fds[2].revents & POLLIN)) {
      char drained[16];
      while (::read(dropFd, drained, sizeof drained) > 0) {
      }
      dropConnections();
      publishState();
      continue;
    }

    if (n > 0) {
      for (std::size_t i = kSignalFds; i < fds.size(); ++i) {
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
// connection after the records before the break are answered.  The replies
// to calls that arrived together leave together: a client that sends a
// read right behind its write gets both answers in one segment.
void Server::serveRecords(std::uint64_t id) {
  Bytes record;
  for (;;) {
    auto it = connections_.find(id);
    if (it == connections_.end() || down_) return;
    Connection& c = it->second;
    if (c.held >= kMaxHeldPerConnection || !c.records.next(record)) {
      c.records.recycle(std::move(record));
      flush(c);
      if (c.held < kMaxHeldPerConnection && c.records.broken())
        closeConnection(id);
      return;
    }
    answerRecord(id, record);
  }
}

void Server::hold(std::chrono::milliseconds delay, Held held) {
  if (held.connection != 0) ++connections_.at(held.connection).held;
  held_.emplace(Clock::now() + delay, std::move(held));
}

void Server::answerRecord(std::uint64_t id, const Bytes& record) {
  capture("tcp-in", record.data(), record.size());
  CallContext context{id, false};
  const auto answer =
      dispatch(record.data(), record.size(), programs(), context);
  if (!answer) return;
  const Outcome& o = answer->outcome;
  if (o.powerCut) {
    // What was answered before the cut had left the unit already.
    if (auto it = connections_.find(id); it != connections_.end())
      flush(it->second);
    goDown();
    return;
  }
  if (o.kind == Outcome::Kind::Drop) {
    flush(connections_.at(id));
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
    if (o.rebootAfter) flushNow(id);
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

// Every connection ends at once; what the unit holds stays, and the
// listeners and programming under way go on.
void Server::dropConnections() {
  std::vector<std::uint64_t> ids;
  for (const auto& [id, c] : connections_) ids.push_back(id);
  for (const std::uint64_t id : ids) closeConnection(id);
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

}  // namespace gw::sim
