/*
 * Opens RPC channels to one unit and keeps them for reuse. TCP ports come from the unit's
 * portmapper, except the abort channel's, which the caller supplies. The core channel is set
 * before the object is handed out and is not replaced here; the other channels, the interrupt flag
 * and the link count change later, under the mutex.
 */
#include "vxi11/gateway.h"

#include <arpa/inet.h>

#include "vxi11/portmap_client.h"
#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace vxi11 {

int Gateway::openProgram(std::uint32_t prog, std::uint32_t vers,
                         Clock::time_point connectBy,
                         std::shared_ptr<rpc::Channel>& out) const {
  std::uint16_t port = 0;
  const int status =
      portmap::getTcpPort(portmapper_, prog, vers, connectBy, port);
  if (status != VXI11_OK) return status;
  sockaddr_in to = portmapper_;
  to.sin_port = htons(port);
  return rpc::Channel::open(to, prog, vers, connectBy, out);
}

int Gateway::connect(const sockaddr_in& portmapper, const CallBudget& budget,
                     std::shared_ptr<Gateway>& out) {
  out.reset();
  // The constructor is private, so make_shared cannot reach it. A failed connect leaves `out`
  // null.
  std::shared_ptr<Gateway> gateway(new Gateway(portmapper));
  const int status = gateway->openProgram(DEVICE_CORE, DEVICE_CORE_VERSION,
                                          budget.connectBy(), gateway->core_);
  if (status == VXI11_OK) out = std::move(gateway);
  return status;
}

int Gateway::config(const CallBudget& budget,
                    std::shared_ptr<rpc::Channel>& out) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (config_ && !config_->broken()) {
      out = config_;
      return VXI11_OK;
    }
  }
  std::shared_ptr<rpc::Channel> opened;
  const int status =
      openProgram(GW_CONFIG_PROG, GW_CONFIG_VERS, budget.connectBy(), opened);
  if (status != VXI11_OK) return status;
  std::lock_guard<std::mutex> lock(mutex_);
  // Another thread may have stored a working channel during the unlocked connect. That one is then
  // handed out, and `opened`, declared before the lock, is released after it.
  if (!config_ || config_->broken()) config_ = opened;
  out = config_;
  return VXI11_OK;
}

int Gateway::abortChannel(std::uint16_t port, Clock::time_point connectBy,
                          std::shared_ptr<rpc::Channel>& out) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A working channel is reused whatever `port` says; port 0 fails only when one must be opened.
    if (abort_ && !abort_->broken()) {
      out = abort_;
      return VXI11_OK;
    }
  }
  // A unit without an abort channel names no port.
  if (port == 0) return VXI11_E_NO_SERVICE;
  sockaddr_in to = portmapper_;
  to.sin_port = htons(port);
  std::shared_ptr<rpc::Channel> opened;
  const int status = rpc::Channel::open(to, DEVICE_ASYNC, DEVICE_ASYNC_VERSION,
                                        connectBy, opened);
  if (status != VXI11_OK) return status;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!abort_ || abort_->broken()) abort_ = opened;
  out = abort_;
  return VXI11_OK;
}

bool Gateway::interruptChannel() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interrupt_;
}

void Gateway::setInterruptChannel(bool created) {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupt_ = created;
}

int Gateway::linkAdded() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ++links_;
}

int Gateway::linkRemoved() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Changed and read under one lock: if two links leave at once from a count of 2, one caller gets
  // 1 and the other 0.
  return --links_;
}

}  // namespace vxi11
