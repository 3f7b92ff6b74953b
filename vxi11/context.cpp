/*
 * Gives links their Gateway, shared per address and portmapper port unless the caller wants its
 * own. The map holds weak pointers, so the connection lives as long as its users do and not as
 * long as the context. mutex_ guards the settings, the map and the creation of the interrupt
 * server, and is let go before connecting.
 */
#include "vxi11/context.h"

#include <arpa/inet.h>

#include "vxi11/resolver.h"
#include "vxi11/vxi11.h"

namespace vxi11 {

// Returns a copy, so a caller works on settings that cannot change under it.
Options Context::options() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_;
}

void Context::setOptions(const Options& options) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_ = options;
}

int Context::gateway(const std::string& host, bool own,
                     const CallBudget& budget, std::shared_ptr<Gateway>& out) {
  out.reset();
  in_addr address{};
  // A resolver of its own: one thread's look-up never waits for another's.
  Resolver resolver;
  int status = resolver.resolve(host, budget.connectBy(), address);
  if (status != VXI11_OK) return status;
  const std::uint16_t port = options().portmapperPort;
  const Key key{address.s_addr, port};
  // A connection asked for as own is neither looked up nor stored, so nobody else is ever handed
  // it.
  if (!own) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = gateways_.find(key);
    if (it != gateways_.end()) {
      std::shared_ptr<Gateway> held = it->second.lock();
      // lock() gives null once the last user has gone; a broken connection is passed over and
      // replaced below.
      if (held && !held->broken()) {
        out = std::move(held);
        return VXI11_OK;
      }
    }
  }
  sockaddr_in portmapper{};
  portmapper.sin_family = AF_INET;
  portmapper.sin_addr = address;
  portmapper.sin_port = htons(port);
  std::shared_ptr<Gateway> made;
  status = Gateway::connect(portmapper, budget, made);
  if (status != VXI11_OK) return status;
  if (own) {
    out = std::move(made);
    return VXI11_OK;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::weak_ptr<Gateway>& slot = gateways_[key];
  // Looked up again because the mutex was free while connecting, and the slot may have been filled
  // meanwhile.
  std::shared_ptr<Gateway> held = slot.lock();
  // Another thread connected first: its connection is shared, this one
  // closes.
  if (held && !held->broken()) {
    out = std::move(held);
  } else {
    slot = made;
    out = std::move(made);
  }
  // Forget units whose connections have all closed.
  std::erase_if(gateways_, [](const auto& e) { return e.second.expired(); });
  return VXI11_OK;
}

// The check and the creation share one lock, so two threads cannot start two servers.
IntrServer& Context::intrServer() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!intr_) intr_ = std::make_unique<IntrServer>(book_);
  return *intr_;
}

IntrServer::Counts Context::intrCounts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return intr_ ? intr_->counts() : IntrServer::Counts{};
}

}  // namespace vxi11
