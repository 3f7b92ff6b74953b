// The interrupt channel's server: the units call DEVICE_INTR_SRQ here.
// One thread per context, started with the first listener: it accepts the
// units' connections, refuses any from an address that is not a unit with
// an interrupt channel of this context, answers each call, counts each
// service request into its link's box and runs the callbacks.  A flood is
// read a bounded number of calls per connection at a time, and costs a
// count, so it neither grows memory nor keeps the callers' threads from
// the context's locks.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "vxi11/proto/record_stream.h"
#include "vxi11/proto/unique_fd.h"
#include "vxi11/srq_book.h"

namespace vxi11 {

class IntrServer {
 public:
  // What the server saw, for tests and tools.
  struct Counts {
    std::uint64_t srqs = 0;      // service requests counted into a box
    std::uint64_t unknown = 0;   // for a handle no link holds
    std::uint64_t refused = 0;   // connections from another address
    std::uint64_t badCalls = 0;  // calls answered with an RPC error
  };

  explicit IntrServer(const SrqBook& book) : book_(book) {}
  ~IntrServer();
  IntrServer(const IntrServer&) = delete;
  IntrServer& operator=(const IntrServer&) = delete;

  // The port of the listener on `local` (made on first use, with the
  // thread); VXI11_OK or VXI11_E_FAILED.
  int listen(const in_addr& local, std::uint16_t& port);
  // Connections from `unit` are taken while it is allowed (counted: two
  // connections to one address allow it twice).
  void allow(in_addr unit);
  void disallow(in_addr unit);
  Counts counts() const;

 private:
  struct Connection {
    proto::UniqueFd fd;
    in_addr peer{};
    proto::RecordReader records;
    std::vector<char> out;
  };

  void run();
  void accept(int listenFd);
  // Serves up to a round's worth of the connection's calls; false when it
  // is to be closed.
  bool serve(Connection& c, std::vector<std::shared_ptr<SrqBox>>& callbacks);
  bool allowed(in_addr peer) const;

  const SrqBook& book_;
  proto::UniqueFd wake_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  std::map<std::uint32_t, proto::UniqueFd> listeners_;  // by local address
  std::map<std::uint32_t, int> allowed_;                // by unit address
  Counts counts_;

  // The thread's own.
  std::vector<Connection> connections_;
};

}  // namespace vxi11
