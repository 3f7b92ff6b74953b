// Child processes of the tests: gateway-sim, the tools, iproute2.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace gw::test {

// Starts argv[0] (searched on PATH); -1 when it can't be started.  With
// `output`, its standard output goes to that file (made anew), else it
// shares this process's.
pid_t spawn(const std::vector<std::string>& argv,
            const std::string& output = {});

// The wait status of `pid` once it has ended (and is reaped), nothing while
// it runs; -1 when it is not a child that can be waited for.
std::optional<int> reap(pid_t pid);

// Runs a command to its end; its exit status, or -1.
int runCommand(const std::vector<std::string>& argv);

// How a process ended, from its wait status: "exited with status 1", "was
// killed by signal 6 (Aborted)".
std::string describeEnd(int waitStatus);

}  // namespace gw::test
