// A context of the session API: its settings, the connections its links
// share (one per unit, but for links opened on a channel of their own),
// and its interrupt channel's server with the service-request boxes.  No
// lock of a context is held across network I/O: a connection is made
// without one and kept if no other thread made one to the unit first.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "vxi11/call_budget.h"
#include "vxi11/gateway.h"
#include "vxi11/intr_server.h"
#include "vxi11/options.h"
#include "vxi11/srq_book.h"

namespace vxi11 {

class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Options options() const;
  void setOptions(const Options& options);

  // The connection to the unit at `host` (its portmapper at the port of
  // the settings): the one the context holds, unless it is broken or
  // `own`, else a new one, connected by the budget's connect deadline.
  int gateway(const std::string& host, bool own, const CallBudget& budget,
              std::shared_ptr<Gateway>& out);

  SrqBook& srqBook() { return book_; }
  // The interrupt channel's server, started on first use.
  IntrServer& intrServer();
  // Its counts; zeros before it started.
  IntrServer::Counts intrCounts() const;

 private:
  using Key = std::pair<std::uint32_t, std::uint16_t>;  // address, portmapper

  mutable std::mutex mutex_;
  Options options_;
  std::map<Key, std::weak_ptr<Gateway>> gateways_;
  SrqBook book_;
  std::unique_ptr<IntrServer> intr_;
};

}  // namespace vxi11
