// The links the library holds: the non-zero handles it gives its caller,
// each mapped to the unit's link id on the wire (which may be 0).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace vxi11 {

class HandleTable {
 public:
  struct Link {
    std::int32_t lid = 0;
    std::uint32_t maxRecvSize = 0;
  };

  // A new positive handle, never one in use.
  std::int32_t add(const Link& link);
  const Link* find(std::int32_t handle) const;
  bool remove(std::int32_t handle);
  std::vector<std::int32_t> handles() const;
  void clear() { links_.clear(); }
  bool empty() const { return links_.empty(); }

 private:
  std::map<std::int32_t, Link> links_;
  std::int32_t next_ = 1;
};

}  // namespace vxi11
