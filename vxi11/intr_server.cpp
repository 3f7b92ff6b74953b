/*
 * Runs a poll loop on one thread that takes units' connections, decodes their calls, counts
 * service requests into boxes and sends the replies. Callers' threads reach it through listen(),
 * allow() and disallow(), which change maps guarded by mutex_; the loop copies the listeners under
 * that lock and asks allowed() before keeping a connection. The connections belong to the thread
 * and need no lock. An eventfd interrupts a waiting poll() when a listener is added or the server
 * is destroyed.
 */
#include "vxi11/intr_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "vxi11/intr_call.h"
#include "vxi11/vxi11.h"

namespace vxi11 {
namespace {

// Calls read from one connection before the others get their turn.
constexpr int kCallsPerRound = 64;
// The units that may call at once, and the replies a unit that does not
// read them may leave unread: the later ones are not sent (a unit may call
// without waiting for replies), and its calls are still served.
constexpr std::size_t kMaxConnections = 32;
constexpr std::size_t kMaxUnread = 64 * 1024;

// One read takes the eventfd's whole counter back to zero, so several wake-ups cost one round. The
// descriptor is non-blocking, so an empty counter does not hold the thread.
void drainEvent(int fd) {
  std::uint64_t n = 0;
  [[maybe_unused]] const ssize_t r = ::read(fd, &n, sizeof n);
}

}  // namespace

IntrServer::~IntrServer() {
  // Set before the wake-up: a thread woken first could see false, enter poll() again without a
  // time limit, and join() would hang.
  stopping_ = true;
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
}

int IntrServer::listen(const in_addr& local, std::uint16_t& port) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = listeners_.find(local.s_addr);
  if (it == listeners_.end()) {
    proto::UniqueFd fd(
        socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The port stays zero, so the kernel picks a free one; getsockname() below reads it back, for
    // a later call on the same address too.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr = local;
    if (!fd ||
        bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(fd.get(), 8) != 0)
      return VXI11_E_FAILED;
    if (!thread_.joinable()) {
      wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      if (!wake_) return VXI11_E_FAILED;
      try {
        // The new thread's first look at listeners_ waits for mutex_, which is held here until the
        // listener is in the map.
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return VXI11_E_FAILED;
      }
    }
    it = listeners_.emplace(local.s_addr, std::move(fd)).first;
    // A poll() under way does not know the new descriptor; this makes it return, and the next
    // round's set includes it.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (getsockname(it->second.get(), reinterpret_cast<sockaddr*>(&bound),
                  &len) != 0)
    return VXI11_E_FAILED;
  port = ntohs(bound.sin_port);
  return VXI11_OK;
}

void IntrServer::allow(in_addr unit) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++allowed_[unit.s_addr];
}

void IntrServer::disallow(in_addr unit) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = allowed_.find(unit.s_addr);
  // Two allow() calls and one disallow() leave a count of 1 and the unit still allowed; the second
  // disallow() erases the entry, which is what allowed() tests.
  if (it != allowed_.end() && --it->second <= 0) allowed_.erase(it);
}

bool IntrServer::allowed(in_addr peer) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return allowed_.count(peer.s_addr) != 0;
}

IntrServer::Counts IntrServer::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

void IntrServer::accept(int listenFd) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  proto::UniqueFd fd(accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len,
                             SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!fd) return;
  // Only the units this context asked to call may: anyone else's
  // connection is closed unread.
  if (!allowed(peer.sin_addr) || connections_.size() >= kMaxConnections) {
    // Taken only now, as allowed() locks the same non-recursive mutex itself. Returning closes the
    // socket through fd.
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_.refused;
    return;
  }
  Connection c;
  c.fd = std::move(fd);
  c.peer = peer.sin_addr;
  connections_.push_back(std::move(c));
}

bool IntrServer::serve(Connection& c,
                       std::vector<std::shared_ptr<SrqBox>>& callbacks) {
  std::vector<char> record;
  // Tallied locally so that the mutex is taken once per round, not once per call.
  std::uint64_t srqs = 0, unknown = 0, bad = 0;
  for (int i = 0; i < kCallsPerRound && c.records.next(record); ++i) {
    const intr::Call call = intr::decode(record.data(), record.size());
    if (call.kind == intr::Kind::Srq) {
      const std::shared_ptr<SrqBox> box = book_.find(c.peer, call.handle);
      if (box == nullptr) {
        ++unknown;
      } else {
        ++srqs;
        if (box->add(1)) callbacks.push_back(box);
      }
    } else if (call.kind != intr::Kind::Null) {
      ++bad;
    }
    const std::vector<char> answer = intr::reply(call);
    // Tested before appending, so the buffer can pass the limit by at most one reply.
    if (c.out.size() < kMaxUnread)
      c.out.insert(c.out.end(), answer.begin(), answer.end());
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.srqs += srqs;
    counts_.unknown += unknown;
    counts_.badCalls += bad;
  }
  while (!c.out.empty()) {
    const ssize_t n = ::send(c.fd.get(), c.out.data(), c.out.size(),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.out.erase(c.out.begin(), c.out.begin() + n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The unsent rest stays in c.out, for which run() then polls POLLOUT.
      break;
    } else {
      return false;
    }
  }
  return !c.records.broken();
}

void IntrServer::run() {
  std::vector<std::shared_ptr<SrqBox>> callbacks;
  bool backlog = false;
  while (!stopping_) {
    std::vector<pollfd> fds;
    fds.push_back({wake_.get(), POLLIN, 0});
    std::vector<int> listening;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [address, fd] : listeners_)
        listening.push_back(fd.get());
    }
    for (const int fd : listening) fds.push_back({fd, POLLIN, 0});
    for (const Connection& c : connections_)
      fds.push_back({c.fd.get(),
                     static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)),
                     0});
    // Calls read but not yet served go first, without waiting.
    const int rc = ::poll(fds.data(), fds.size(), backlog ? 0 : -1);
    if (rc < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) drainEvent(wake_.get());
    for (std::size_t i = 0; i < listening.size(); ++i)
      if (fds[1 + i].revents & POLLIN) accept(listening[i]);
    backlog = false;
    // The set holds the wake-up descriptor, the listeners, then the connections: with two
    // listeners, connection 0 is at index 3.
    const std::size_t first = 1 + listening.size();
    for (std::size_t i = 0; i < connections_.size();) {
      Connection& c = connections_[i];
      // A connection accepted in this round has no entry in fds yet and counts as having no
      // events.
      const short revents =
          first + i < fds.size() && fds[first + i].fd == c.fd.get()
              ? fds[first + i].revents
              : 0;
      bool keep = true;
      if (revents & (POLLIN | POLLHUP | POLLERR))
        keep = c.records.receive(c.fd.get()) !=
               proto::RecordReader::Receive::Closed;
      // Called even without events, to serve calls left from the last round and send waiting
      // replies.
      if (keep) keep = serve(c, callbacks);
      if (!keep) {
        connections_.erase(connections_.begin() +
                           static_cast<std::ptrdiff_t>(i));
        // Erased from both lists, so that index i still names the same connection in each; i is
        // not advanced, as the next one has moved into its place.
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(first + i));
        continue;
      }
      // More whole calls wait in the reader: serve them next round.
      if (c.records.ready()) backlog = true;
      ++i;
    }
    // Run after all connections are served and without mutex_, so a callback may call allow() or
    // counts(). The shared pointers keep the boxes alive until then.
    for (const std::shared_ptr<SrqBox>& box : callbacks) box->runCallback();
    callbacks.clear();
  }
}

}  // namespace vxi11
