// What "as it was" and "updated" mean for what a simulated unit holds (its
// state file's key=value lines): one set of rules for the end-to-end
// tests, unit-verdict and the scripts that call it.
#pragma once

#include <map>
#include <string>

namespace gw::test {

using State = std::map<std::string, std::string>;

// The keys of `expected` whose values `now` does not hold, with both
// values; empty when it holds them all.  `alsoFine` names another value a
// key may hold.
std::string differences(const State& now, const State& expected,
                        const State& alsoFine = {});

// What an update must keep or bring back of the unit of `before`: its
// settings, live and saved, and its flash.
State asBefore(const State& before);

// What keeps `now` from being the unit as it was (`before`): its settings,
// live and saved, and its flash; the boot area may hold the release's own
// boot image, which is no loss.  Empty when it is as it was.
std::string notAsBefore(const State& now, const State& before,
                        const std::string& releaseFolder);

// What keeps `now` from being the unit of `before` updated from the
// release in `releaseFolder`: the release's areas, date, revision and web
// pages, and every setting as before, live and saved, but the calibration
// date, which the update sets (to `dayBefore`, or today past midnight).
// Empty when it is.
std::string notUpdated(const State& now, const State& before,
                       const std::string& releaseFolder,
                       const std::string& dayBefore);

}  // namespace gw::test
