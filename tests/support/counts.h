// The figures of the suite's summary line.  Each test process appends
// key=value lines to a file of its own in the folder that GW_TEST_COUNTS_DIR
// names, and scripts/test adds them up; without the variable nothing is
// written.  The keys:
//   bad_replies    hostile or broken replies the library was handed
//   bad_requests   hostile or broken requests the simulated unit was sent
//   bound_checks   calls whose time was held against their stated bound
//   past_bound     of those, calls that ran past it
//   data_checks    checks that nothing the unit or the caller held was lost
//   lost_data      of those, checks that found something lost
#pragma once

#include <chrono>
#include <string>

namespace gw::test {

// Adds `n` to the count `key` of this run.
void addCount(const std::string& key, long long n = 1);

// What a loaded 2-core machine may add to a call's stated bound before the
// call has returned to its caller.
inline constexpr std::chrono::milliseconds kSchedulingSlack{500};

// Expects `took` within `bound` plus the scheduling slack, failing the
// running test otherwise; counts the check and any miss.
void expectWithinBound(std::chrono::steady_clock::duration took,
                       std::chrono::milliseconds bound,
                       const std::string& what);

// Expects `kept`, failing the running test otherwise; counts the check and
// any loss.
void expectNothingLost(bool kept, const std::string& what);

}  // namespace gw::test
