// Host names to addresses within a deadline.  The system's resolver has no
// deadline of ours (a name server that never answers holds getaddrinfo for
// its own tries, 10 s by default), so a name is looked up on a helper
// thread that the caller waits for only until its deadline.  A look-up
// left behind finishes on its own and frees what it holds; the next name
// waits for it first, so no more than one runs at a time.
#pragma once

#include <netinet/in.h>

#include <memory>
#include <string>

#include "vxi11/proto/deadline.h"

namespace vxi11 {

class Resolver {
 public:
  // A dotted address at once; a name through the system's resolver, given
  // up at the deadline.  VXI11_OK, or VXI11_E_HOST for a name that is
  // unknown or not resolved in time.
  int resolve(const std::string& host, proto::Clock::time_point deadline,
              in_addr& address);

 private:
  struct Lookup;
  std::shared_ptr<Lookup> last_;  // the latest look-up started
};

}  // namespace vxi11
