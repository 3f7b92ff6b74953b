/*
 * Answers dotted addresses directly and hands other names to getaddrinfo() on a detached thread,
 * waiting on a condition variable that can give up at the deadline. The mutex of the shared Lookup
 * guards done, status and address. last_ has no lock of its own, so calls on one Resolver must not
 * overlap.
 */
#include "vxi11/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "vxi11/vxi11.h"

namespace vxi11 {

// Shared by the caller and the helper thread; whichever lets go last frees
// it.
struct Resolver::Lookup {
  explicit Lookup(std::string name) : host(std::move(name)) {}

  // True once the look-up has finished, false at the deadline.
  bool waitUntil(proto::Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    return finished.wait_until(lock, deadline, [this] { return done; });
  }

  void run() {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const bool found =
        getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0 &&
        result != nullptr;
    // Taken only after getaddrinfo() has returned: a timed wait needs the mutex back before it can
    // report the deadline, so holding it during the look-up would hold the caller as well.
    std::lock_guard<std::mutex> lock(mutex);
    if (found) {
      address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
      status = VXI11_OK;
    }
    if (result != nullptr) freeaddrinfo(result);
    done = true;
    finished.notify_all();
  }

  const std::string host;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  int status = VXI11_E_HOST;
  in_addr address{};
};

int Resolver::resolve(const std::string& host,
                      proto::Clock::time_point deadline, in_addr& address) {
  if (host.empty()) return VXI11_E_HOST;
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return VXI11_OK;
  // Waiting for the earlier look-up spends this call's own deadline, and no thread is started if
  // that one is still running.
  if (last_ && !last_->waitUntil(deadline)) return VXI11_E_HOST;
  auto lookup = std::make_shared<Lookup>(host);
  try {
    std::thread([lookup] { lookup->run(); }).detach();
  } catch (const std::system_error&) {
    return VXI11_E_HOST;  // no thread to be had: no look-up either
  }
  // Set before the wait, so that a look-up given up below is the one the next call waits for.
  last_ = lookup;
  if (!lookup->waitUntil(deadline)) return VXI11_E_HOST;
  std::lock_guard<std::mutex> lock(lookup->mutex);
  if (lookup->status == VXI11_OK) address = lookup->address;
  return lookup->status;
}

}  // namespace vxi11
