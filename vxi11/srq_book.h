// Service requests as the interrupt channel delivers them: each link that
// enables them has a box that counts them, for a caller that waits or for
// its callback; the book finds a link's box by the unit it came from and
// the handle the link chose.  A flood costs a count, never memory.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vxi11/proto/deadline.h"

struct vxi11_link;

namespace vxi11 {

using SrqCallback = void (*)(struct vxi11_link* link, std::int32_t count,
                             void* user);

class SrqBox {
 public:
  explicit SrqBox(struct vxi11_link* link) : link_(link) {}

  // Service requests arrived; true when a callback is to run for them.
  bool add(std::uint64_t n);
  // Takes the requests counted so far (at most INT32_MAX), waiting until
  // the deadline for one; VXI11_OK or VXI11_E_TIMEOUT.
  int wait(proto::Clock::time_point deadline, std::int32_t& taken);
  // Requests go to `callback` from now on (nullptr: counted for wait()).
  void setCallback(SrqCallback callback, void* user);
  // On the interrupt thread: the callback for what is pending, run
  // without a lock held.
  void runCallback();
  // No callback runs once this returns (but the one calling it, if it is
  // the callback's own thread), and none is run again.
  void close();

 private:
  struct vxi11_link* const link_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t pending_ = 0;
  SrqCallback callback_ = nullptr;
  void* user_ = nullptr;
  bool running_ = false;
  std::thread::id runner_;
  bool closed_ = false;
};

class SrqBook {
 public:
  // Files the box under the unit's address and the handle; false when a
  // link of that unit has the handle already.
  bool add(in_addr unit, const std::vector<std::uint8_t>& handle,
           std::shared_ptr<SrqBox> box);
  void remove(in_addr unit, const std::vector<std::uint8_t>& handle);
  std::shared_ptr<SrqBox> find(in_addr unit,
                               const std::vector<std::uint8_t>& handle) const;

 private:
  using Key = std::pair<std::uint32_t, std::string>;
  static Key key(in_addr unit, const std::vector<std::uint8_t>& handle);
  mutable std::mutex mutex_;
  std::map<Key, std::shared_ptr<SrqBox>> boxes_;
};

}  // namespace vxi11
