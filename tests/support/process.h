// Child processes and the key=value files they write, for tests that run
// gateway-sim and the tools as programs of their own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace gw::testsupport {

// The key=value lines of a file; empty when it can't be read.
std::map<std::string, std::string> ReadKeyValues(const std::string& path);

// Polls `done` every few milliseconds until it holds or `limit` passes.
bool PollUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit);

// Starts argv[0] (searched on PATH); -1 when it can't be started.
pid_t Spawn(const std::vector<std::string>& argv);

// SIGTERM, then SIGKILL if it has not ended within `limit`; the wait
// status, or -1.
int Stop(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace gw::testsupport
