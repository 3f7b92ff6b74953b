// The poll() loop and its connections: records read, handed on, parked
// and written.
#include "sim/net/network.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "sim/net/sockets.h"

namespace gw::sim::net {
namespace {

using vxi11::proto::UniqueFd;

// Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
constexpr std::size_t kMaxDatagram = 65536;

// Empties the pipe, so several signals that came before the loop looked count as one. The
// descriptor must be non-blocking, or the last read would hang.
void drainPipe(int fd) {
  char drained[16];
  while (::read(fd, drained, sizeof drained) > 0) {
  }
}

}  // namespace

Network::~Network() {
  connections_.clear();
  closeListeners();
}

// The port goes in as the number wanted and comes back as the number bound, which matters when it
// was 0.
bool Network::listenTcp(int tag, in_addr_t address, std::uint16_t& port) {
  UniqueFd fd = openSocket(SOCK_STREAM, address, port, port);
  if (!fd) return false;
  listeners_.push_back({tag, false, std::move(fd)});
  return true;
}

// TCP is bound first and UDP then tries the same number. If TCP gets 41000 and UDP 41000 is taken,
// the TCP socket is closed and the next attempt starts over, up to 50 times. A given port gets a
// single attempt, and port is written only when both sockets are held.
bool Network::listenPair(int tcpTag, int udpTag, in_addr_t address,
                         in_addr_t udpAddress, std::uint16_t& port) {
  // With port 0, look for a number free on both UDP and TCP.
  const bool pick = port == 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::uint16_t tcpPort = 0, udpPort = 0;
    UniqueFd tcp = openSocket(SOCK_STREAM, address, port, tcpPort);
    if (!tcp) return false;
    UniqueFd udp = openSocket(SOCK_DGRAM, udpAddress, tcpPort, udpPort);
    if (udp) {
      port = tcpPort;
      listeners_.push_back({tcpTag, false, std::move(tcp)});
      listeners_.push_back({udpTag, true, std::move(udp)});
      return true;
    }
    if (!pick) return false;
  }
  return false;
}

void Network::closeListeners() { listeners_.clear(); }

// Only queues the message as a record; flush() does the writing, so several replies can leave
// together. A connection that has gone is ignored. Captures leave out connections the unit opened
// itself, which have no listener.
void Network::send(ConnectionId id, const Bytes& message) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  if (it->second.listener >= 0)
    capture("tcp-out", message.data(), message.size());
  vxi11::proto::appendRecord(it->second.out, message);
}

// Goes out through the socket the request came in on, so the client sees the port it called as the
// source. Nothing is queued: a datagram the socket refuses is lost.
void Network::sendTo(int listener, const sockaddr_in& peer,
                     const Bytes& message) {
  for (const Listener& l : listeners_) {
    if (l.tag != listener || !l.udp) continue;
    capture("udp-out", message.data(), message.size());
    ::sendto(l.fd.get(), message.data(), message.size(), 0,
             reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    return;
  }
}

// Sends what the socket takes now; false on a send error, which the next
// poll() reports as well.
bool Network::flush(Connection& c) {
  // What is queued before the connection stands stays in out until finishConnect().
  if (c.connecting) return true;
  while (!c.out.empty()) {
    const ssize_t n =
        ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
    // A full socket is not an error: the remainder stays in out, and the loop then asks for
    // POLLOUT.
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    c.out.erase(c.out.begin(), c.out.begin() + n);
  }
  return true;
}

// For replies that must leave before the unit goes down. It holds up the whole loop while it
// waits, hence the limit of one second, after which the rest stays queued.
void Network::flushNow(ConnectionId id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  while (flush(c) && !c.out.empty() &&
         vxi11::proto::waitFor(c.fd.get(), POLLOUT, deadline) ==
             vxi11::proto::Wait::Ready) {
  }
}

// The handler is not told, so a caller that keeps state for the connection has to clean up itself.
void Network::close(ConnectionId id) {
  // What was answered before goes out first, as far as the socket takes it.
  if (auto it = connections_.find(id); it != connections_.end())
    flush(it->second);
  drop(id, false);
}

// Removes every trace of the id, since a wait left parked would come due for a connection that is
// gone. The handler is called last, when nothing here refers to the id any more.
void Network::drop(ConnectionId id, bool tell) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  connections_.erase(it);
  std::erase_if(parked_,
                [id](const auto& e) { return e.second.connection == id; });
  std::erase(failedConnects_, id);
  std::erase(roomAgain_, id);
  if (tell && handler_ != nullptr) handler_->closed(id);
}

std::vector<ConnectionId> Network::closeAll() {
  std::vector<ConnectionId> ids;
  for (const auto& [id, c] : connections_) ids.push_back(id);
  connections_.clear();
  failedConnects_.clear();
  roomAgain_.clear();
  // Waits for datagrams have connection 0 and stay parked; the handler has to cope with their keys
  // coming due later.
  std::erase_if(parked_, [](const auto& e) { return e.second.connection; });
  return ids;
}

// The count per connection limits how many calls a client can have waiting, as run() and
// serveRecords() stop reading at the maximum. Waits for datagrams are not counted.
void Network::park(ConnectionId id, WaitKey key, Clock::time_point due) {
  if (id != 0) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    ++it->second.parked;
  }
  parked_.emplace(due, Parked{id, key});
}

bool Network::unpark(WaitKey key) {
  // The entries are ordered by time, not key, so this searches them all.
  const auto it =
      std::find_if(parked_.begin(), parked_.end(),
                   [key](const auto& e) { return e.second.key == key; });
  if (it == parked_.end()) return false;
  const ConnectionId id = it->second.connection;
  parked_.erase(it);
  // The comparison uses the count before the decrement: with a maximum of 8, going from 8 to 7
  // lists the connection, going from 7 to 6 does not.
  if (auto c = connections_.find(id); c != connections_.end()) {
    // A connection that had no room for more waits is served again, once
    // the round's events are handled.
    if (c->second.parked-- == kMaxParkedPerConnection) roomAgain_.push_back(id);
  }
  return true;
}

// Gives an id even when the attempt fails at once. Such ids are put in failedConnects_ and
// reported by run() later, so the caller can store the id before connected() is called with it.
ConnectionId Network::connect(const sockaddr_in& to, in_addr_t from) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const ConnectionId id = nextConnection_++;
  Connection& c = connections_[id];
  c.peer = to;
  c.connecting = true;
  if (!fd) {
    failedConnects_.push_back(id);
    return id;
  }
  const int on = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Only the address is fixed; the port stays 0, so the kernel picks one.
  if (from != INADDR_ANY) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = from;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local),
               sizeof local) != 0) {
      failedConnects_.push_back(id);
      return id;
    }
  }
  const int r =
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
  c.fd = std::move(fd);
  // EINPROGRESS is the normal answer of a non-blocking socket. An immediate success takes the same
  // path, since the entry stays marked as connecting until poll() reports it writable.
  if (r != 0 && errno != EINPROGRESS) failedConnects_.push_back(id);
  return id;
}

std::size_t Network::pendingOut(ConnectionId id) const {
  const auto it = connections_.find(id);
  return it == connections_.end() ? 0 : it->second.out.size();
}

std::optional<sockaddr_in> Network::peerOf(ConnectionId id) const {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return std::nullopt;
  return it->second.peer;
}

// A socket becomes writable when connecting failed as well as when it worked, and SO_ERROR tells
// which. On failure drop() stays silent, because connected() with false is the report.
void Network::finishConnect(ConnectionId id) {
  Connection& c = connections_.at(id);
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(c.fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 ||
      error != 0) {
    drop(id, false);
    handler_->connected(id, false);
    return;
  }
  c.connecting = false;
  handler_->connected(id, true);
  // Looked up again because the handler may have closed the connection.
  if (auto it = connections_.find(id); it != connections_.end())
    flush(it->second);
}

// Each round reports failed connects, polls, serves signals and then sockets, delivers due waits
// and ends with a tick, whose result limits the next sleep. The descriptor list is rebuilt every
// time, so changes made by handlers need no bookkeeping.
void Network::run(Handler& handler, int stopFd, int powerCutFd, int dropFd) {
  handler_ = &handler;
  // The first entries: the signals' pipes.
  constexpr std::size_t kSignalFds = 3;
  Clock::time_point wake = handler.tick(Clock::now());
  for (;;) {
    // The list is emptied before the handlers run, since one of them may start another connection
    // that fails. An id closed in the meantime is not reported.
    for (const ConnectionId id : std::exchange(failedConnects_, {})) {
      if (connections_.erase(id) != 0) handler.connected(id, false);
    }
    std::vector<pollfd> fds;
    // What each entry is: a listener's index, or a connection.
    std::vector<std::pair<int, ConnectionId>> what;
    // poll() skips negative descriptors, so a pipe that was not given still holds its place and
    // the indexes 0 to 2 stay fixed.
    for (const int fd : {stopFd, powerCutFd, dropFd}) {
      fds.push_back({fd, POLLIN, 0});
      what.push_back({-1, 0});
    }
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      fds.push_back({listeners_[i].fd.get(), POLLIN, 0});
      what.push_back({static_cast<int>(i), 0});
    }
    for (auto& [id, c] : connections_) {
      short events = 0;
      if (c.connecting) {
        events = POLLOUT;
      } else {
        // A client that does not read its replies, or has too many calls waiting, is not read from
        // either; TCP then slows it down.
        if (c.out.size() < kMaxPendingOut && c.parked < kMaxParkedPerConnection)
          events |= POLLIN;
        if (!c.out.empty()) events |= POLLOUT;
      }
      fds.push_back({c.fd.get(), events, 0});
      what.push_back({-1, id});
    }

    if (!parked_.empty()) wake = std::min(wake, parked_.begin()->first);
    const int timeoutMs =
        wake == Clock::time_point::max() ? -1 : vxi11::proto::msLeft(wake);
    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    // An interrupted poll() is no failure: the round goes on without events, and the byte a signal
    // handler wrote is seen in the next one.
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP))) break;
    if (n > 0 && (fds[1].revents & POLLIN)) {
      drainPipe(powerCutFd);
      handler.powerCut();
      wake = handler.tick(Clock::now());
      // The results of this poll() are out of date once the connections are closed, so the round
      // starts afresh.
      continue;
    }
    if (n > 0 && (fds[2].revents & POLLIN)) {
      drainPipe(dropFd);
      handler.cableGlitch();
      wake = handler.tick(Clock::now());
      continue;
    }

    if (n > 0) {
      // The listeners as they were when the round began: a handler may
      // close them (a reboot) while the round is served.
      const std::size_t listenersBefore = listeners_.size();
      for (std::size_t i = kSignalFds; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const auto [index, id] = what[i];
        if (index >= 0) {
          // An earlier event in this round may have closed or reopened the listeners. The count
          // and then the descriptor are compared, so the index cannot reach past the list or mean
          // another socket.
          if (listeners_.size() != listenersBefore) continue;
          const Listener& l = listeners_[static_cast<std::size_t>(index)];
          if (l.fd.get() != fds[i].fd) continue;
          if (l.udp)
            readDatagram(l);
          else
            acceptOn(l);
          continue;
        }
        auto it = connections_.find(id);
        if (it == connections_.end() || it->second.fd.get() != fds[i].fd)
          continue;
        if (it->second.connecting) {
          finishConnect(id);
          continue;
        }
        if (fds[i].revents & POLLOUT) flush(it->second);
        // Hang-ups and errors go the same way as data, as the read is what finds the connection
        // closed.
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(id);
      }
    }
    deliverDue();
    wake = handler.tick(Clock::now());
  }
  handler_ = nullptr;
}

// The connection is accepted even when there are too many, then closed as fd goes out of scope.
// Left in the backlog, it would wake poll() again and again.
void Network::acceptOn(const Listener& listener) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  UniqueFd fd(::accept4(listener.fd.get(), reinterpret_cast<sockaddr*>(&peer),
                        &len, SOCK_CLOEXEC));
  if (!fd || connections_.size() >= kMaxConnections) return;
  setNonBlocking(fd.get());
  // Replies are small and follow one another (a client may have several
  // calls on their way): none waits for the acknowledgement of the last.
  const int on = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Connection& c = connections_[nextConnection_++];
  c.fd = std::move(fd);
  c.listener = listener.tag;
  c.peer = peer;
}

void Network::readFrom(ConnectionId id) {
  using Receive = vxi11::proto::RecordReader::Receive;
  Connection& reading = connections_.at(id);
  if (reading.records.receive(reading.fd.get()) == Receive::Closed) {
    drop(id, true);
    return;
  }
  serveRecords(id);
}

// Hands on the whole records that arrived, in order, while the connection
// lasts and has room for parked replies; a record stream that broke ends
// the connection after the records before the break are answered.  The
// replies to calls that arrived together leave together: a client that
// sends a read right behind its write gets both answers in one segment.
void Network::serveRecords(ConnectionId id) {
  Bytes record;
  for (;;) {
    // Looked up for every record, because received() may have ended the connection.
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    // At the limit the remaining records stay in the reader, and deliverDue() comes back for them
    // once a wait is gone. For the same reason a broken stream is dropped only below the limit:
    // whole records may still lie before the break.
    if (c.parked >= kMaxParkedPerConnection || !c.records.next(record)) {
      c.records.recycle(std::move(record));
      flush(c);
      if (c.parked < kMaxParkedPerConnection && c.records.broken())
        drop(id, true);
      return;
    }
    if (c.listener >= 0) capture("tcp-in", record.data(), record.size());
    handler_->received({id, c.listener, c.peer}, record);
  }
}

// Takes one datagram a round; poll() reports the socket again while more are waiting. The id 0
// tells the handler that there is no connection.
void Network::readDatagram(const Listener& listener) {
  char buffer[kMaxDatagram];
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  const ssize_t n = ::recvfrom(listener.fd.get(), buffer, sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&peer), &len);
  if (n <= 0) return;
  capture("udp-in", buffer, static_cast<std::size_t>(n));
  handler_->received({0, listener.tag, peer}, Bytes(buffer, buffer + n));
}

// Hands on the waits that are due, oldest first, then serves again the
// connections that have room for waits again.
void Network::deliverDue() {
  // The time is read once, so a handler that parks a new wait for a later moment cannot keep this
  // loop going.
  const auto now = Clock::now();
  while (!parked_.empty() && parked_.begin()->first <= now) {
    const WaitKey key = parked_.begin()->second.key;
    // Unparked before the handler is called, which leaves it free to park the same key again.
    unpark(key);
    handler_->due(key);
  }
  for (const ConnectionId id : std::exchange(roomAgain_, {})) serveRecords(id);
  // Handlers may have queued replies on other connections than the one being served, so all of
  // them are flushed.
  for (auto& [id, c] : connections_) flush(c);
}

// The running number is shared by all kinds, so sorting names such as 000001-tcp-in and
// 000002-tcp-out gives the order of the traffic. A file that cannot be opened is skipped, and
// serving goes on.
void Network::capture(const char* kind, const char* data, std::size_t size) {
  if (captureDir_.empty() || size == 0) return;
  char name[32];
  std::snprintf(name, sizeof name, "/%06llu-%s",
                static_cast<unsigned long long>(++captured_), kind);
  if (std::FILE* f = std::fopen((captureDir_ + name).c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace gw::sim::net
