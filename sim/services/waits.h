// The core channel's calls whose replies wait: for a lock another link
// holds, for an instrument to answer, for the interrupt channel to
// connect.  Each knows how to go on when what it waits for comes, what it
// answers when its time is up, and how it ends when it is cut short.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "sim/faults.h"
#include "sim/rpc/message.h"
#include "sim/services/link_table.h"

namespace gw::sim::services {

class Waits {
 public:
  enum class For { Lock, Instrument, Connection };
  struct Wait {
    For what = For::Instrument;
    int lid = -1;  // -1: no link (a create_link, an interrupt channel)
    std::uint64_t connection = 0;
    Target target;  // what a lock wait needs free
    rpc::Clock::time_point until{};
    // The fault the call met, which shapes its reply when it comes.
    std::optional<Fault> fault;
    // What it was waiting for came: it goes on now, and may wait again
    // under the same id.
    std::function<rpc::Outcome(rpc::WaitId self, rpc::Clock::time_point now)>
        resume;
    // Its time is up.
    std::function<rpc::Outcome()> expire;
    // It ends at once with this error (aborted, its link destroyed).
    std::function<rpc::Outcome(int error)> end;
  };

  rpc::WaitId add(Wait wait);
  // Waits again under an id that was taken.
  void put(rpc::WaitId id, Wait wait) { waits_[id] = std::move(wait); }
  std::optional<Wait> take(rpc::WaitId id);
  const std::map<rpc::WaitId, Wait>& all() const { return waits_; }
  // The ids of the waits that match, oldest first.
  std::vector<rpc::WaitId> where(
      const std::function<bool(const Wait&)>& match) const;
  void clear() { waits_.clear(); }

 private:
  std::map<rpc::WaitId, Wait> waits_;
  rpc::WaitId next_ = 1;
};

}  // namespace gw::sim::services
