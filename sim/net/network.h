// The unit's network, knowing no unit: listeners, one poll() loop that owns
// every socket, record streams, replies parked until they are due,
// connections it accepts and connections it makes, and the signals' pipes
// as events.  What a message means is its handler's business.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vxi11/proto/deadline.h"
#include "vxi11/proto/record_stream.h"
#include "vxi11/proto/unique_fd.h"

namespace gw::sim::net {

using Clock = vxi11::proto::Clock;
using Bytes = std::vector<char>;
// A connection, accepted or made; 0 stands for none (a datagram).
using ConnectionId = std::uint64_t;
// A reply that is waited for, named by whoever parked it.
using WaitKey = std::uint64_t;

// Where a message came from.
struct From {
  ConnectionId connection = 0;  // 0: a datagram
  int listener = -1;  // the tag of the listener it came in on; -1: made here
  sockaddr_in peer{};
};

class Handler {
 public:
  virtual ~Handler() = default;
  // One whole record of a connection, or one datagram.
  virtual void received(const From& from, const Bytes& message) = 0;
  // A connection ended: its peer closed it or it broke.  Not called for
  // one that the handler closed itself.
  virtual void closed(ConnectionId id) = 0;
  // A connection that connect() began is up, or could not be made (then
  // it is gone).
  virtual void connected(ConnectionId id, bool up) = 0;
  // A parked wait fell due.
  virtual void due(WaitKey key) = 0;
  // A byte arrived on the power-cut pipe, or on the drop pipe.
  virtual void powerCut() = 0;
  virtual void cableGlitch() = 0;
  // Once a round, after its events: time-based work; when the handler
  // wants the next round at the latest.
  virtual Clock::time_point tick(Clock::time_point now) = 0;
};

class Network {
 public:
  // Connections it accepts at once; further ones are refused.
  static constexpr std::size_t kMaxConnections = 64;
  // A client that does not read its replies stops being read from.
  static constexpr std::size_t kMaxPendingOut = 8 * 1024 * 1024;
  // Nor is one that has this many replies parked (reads waiting for
  // something to read, slow faults): its further requests wait in its
  // socket, and every other client is answered meanwhile.
  static constexpr std::size_t kMaxParkedPerConnection = 16;

  Network() = default;
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Writes every message received and sent on accepted connections and
  // datagrams into `dir`, one file each.
  void captureInto(std::string dir) { captureDir_ = std::move(dir); }

  // A TCP listener on `address` and `port` (0: any free one), tagged
  // `tag`; the port it got in `port`.  False when it cannot be bound.
  bool listenTcp(int tag, in_addr_t address, std::uint16_t& port);
  // A TCP listener and a UDP socket on the same port (0: one free for
  // both), the UDP one on `udpAddress`.
  bool listenPair(int tcpTag, int udpTag, in_addr_t address,
                  in_addr_t udpAddress, std::uint16_t& port);
  void closeListeners();

  // Sends `message` as one record on a connection, with the other
  // replies of the round.
  void send(ConnectionId id, const Bytes& message);
  // Sends one datagram from the UDP socket tagged `listener`.
  void sendTo(int listener, const sockaddr_in& peer, const Bytes& message);
  // Writes what a connection has waiting before the caller goes on,
  // waiting a little for a slow reader.
  void flushNow(ConnectionId id);
  // Ends a connection after writing what the socket takes of its replies.
  void close(ConnectionId id);
  // Every connection ends at once, accepted or made; the ones that were
  // open.
  std::vector<ConnectionId> closeAll();

  // A reply on `id` (0: a datagram's) will come later; Handler::due() at
  // `due`, unless unpark() comes first.  Counts against the connection's
  // room for parked replies.
  void park(ConnectionId id, WaitKey key, Clock::time_point due);
  // Takes a parked wait back; false when it is not parked (any more).
  bool unpark(WaitKey key);

  // Begins a TCP connection to `to` from the address `from` (network
  // order; INADDR_ANY: the one the route gives); Handler::connected() says
  // how it went.  Records that arrive on it go to Handler::received().
  ConnectionId connect(const sockaddr_in& to, in_addr_t from = INADDR_ANY);
  // Bytes a connection has waiting to be written.
  std::size_t pendingOut(ConnectionId id) const;
  // The peer of a connection, as accepted or as connected to.
  std::optional<sockaddr_in> peerOf(ConnectionId id) const;

  // Serves until `stopFd` becomes readable; `powerCutFd` and `dropFd`
  // (-1: none) are the other events.
  void run(Handler& handler, int stopFd, int powerCutFd = -1, int dropFd = -1);

 private:
  struct Connection {
    vxi11::proto::UniqueFd fd;
    vxi11::proto::RecordReader records;
    Bytes out;               // records waiting to be written
    std::size_t parked = 0;  // its waits in parked_
    int listener = -1;       // -1: made here
    sockaddr_in peer{};
    bool connecting = false;
  };
  struct Listener {
    int tag;
    bool udp;
    vxi11::proto::UniqueFd fd;
  };
  struct Parked {
    ConnectionId connection;
    WaitKey key;
  };

  void acceptOn(const Listener& listener);
  void readFrom(ConnectionId id);
  void serveRecords(ConnectionId id);
  void readDatagram(const Listener& listener);
  bool flush(Connection& c);
  void finishConnect(ConnectionId id);
  void drop(ConnectionId id, bool tell);
  void deliverDue();
  void capture(const char* kind, const char* data, std::size_t size);

  Handler* handler_ = nullptr;
  std::vector<Listener> listeners_;
  std::map<ConnectionId, Connection> connections_;
  ConnectionId nextConnection_ = 1;
  std::multimap<Clock::time_point, Parked> parked_;
  // Connections whose connect failed at once: told in the next round, not
  // inside connect().
  std::vector<ConnectionId> failedConnects_;
  // Connections that had no room for more waits and have some again.
  std::vector<ConnectionId> roomAgain_;
  std::string captureDir_;
  std::uint64_t captured_ = 0;
};

}  // namespace gw::sim::net
