// Waiting for something outside the test (a file, a server, a process)
// without guessing how long it takes.
#pragma once

#include <chrono>
#include <functional>

namespace gw::test {

// Looks at `done` every few milliseconds until it holds or `limit` passes;
// true when it held.
bool pollUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit);

}  // namespace gw::test
