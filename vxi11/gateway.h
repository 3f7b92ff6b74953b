// One connection to one unit: its core channel, which the links of a
// context to that unit share, and, opened when first needed, its
// configuration service and abort channel.  Shared by the links on it; it
// closes with the last of them.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "vxi11/call_budget.h"
#include "vxi11/rpc_channel.h"

namespace vxi11 {

class Gateway {
 public:
  using Clock = proto::Clock;

  // Asks the unit's portmapper for the core channel and connects to it,
  // both by the budget's connect deadline.
  static int connect(const sockaddr_in& portmapper, const CallBudget& budget,
                     std::shared_ptr<Gateway>& out);

  const sockaddr_in& portmapper() const { return portmapper_; }
  in_addr address() const { return portmapper_.sin_addr; }
  rpc::Channel& core() { return *core_; }
  bool broken() const { return core_->broken(); }

  // The configuration service's channel, connected on first use by the
  // connect deadline.
  int config(const CallBudget& budget, std::shared_ptr<rpc::Channel>& out);
  // The abort channel at `port` (create_link's abortPort), connected on
  // first use by `connectBy`.  No lock is held while connecting: two
  // threads that connect at once keep the first channel that is ready.
  int abortChannel(std::uint16_t port, Clock::time_point connectBy,
                   std::shared_ptr<rpc::Channel>& out);

  // The interrupt channel, created by the first link that enables service
  // requests and destroyed with the last link.
  bool interruptChannel() const;
  void setInterruptChannel(bool created);

  // The links on the connection: the count after the change.
  int linkAdded();
  int linkRemoved();

 private:
  explicit Gateway(const sockaddr_in& portmapper) : portmapper_(portmapper) {}
  int openProgram(std::uint32_t prog, std::uint32_t vers,
                  Clock::time_point connectBy,
                  std::shared_ptr<rpc::Channel>& out) const;

  const sockaddr_in portmapper_;
  std::shared_ptr<rpc::Channel> core_;
  mutable std::mutex mutex_;
  std::shared_ptr<rpc::Channel> config_;
  std::shared_ptr<rpc::Channel> abort_;
  bool interrupt_ = false;
  int links_ = 0;
};

}  // namespace vxi11
