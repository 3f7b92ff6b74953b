#include "tests/support/poll.h"

#include <thread>

namespace gw::test {

bool pollUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The pause between two looks, not a wait for anything in particular.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace gw::test
