// unit-verdict: judges what a simulated unit holds by the rules of
// unit_rules.h, for the scripts that interrupt updates.
//
//   unit-verdict BEFORE NOW RELEASE_FOLDER DAY
//
// BEFORE and NOW are gateway-sim state files (key=value lines), RELEASE_FOLDER
// holds the release's images, DAY is the date ("YYYY-MM-DD") the update
// began.  Prints on its first line "as-before", "updated", both, or
// "neither", then what keeps the unit from each that it is not ("not as
// before: ...", "not updated: ..."), one line each.  Exits 0 when the unit
// is as before or updated, 1 when it is neither, 2 on a wrong command
// line or a file it can't read.
#include <fstream>
#include <iostream>
#include <string>

#include "tests/lan/unit_rules.h"

namespace {

bool readState(const std::string& path, gw::test::State& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    out[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::cout << "Usage: unit-verdict BEFORE NOW RELEASE_FOLDER DAY\n"
                 "Prints as-before, updated, both or neither (status 1), "
                 "then what keeps the\nunit from each that it is not.\n";
    return 0;
  }
  if (argc != 5) {
    std::cerr << "usage: unit-verdict BEFORE NOW RELEASE_FOLDER DAY\n";
    return 2;
  }
  gw::test::State before, now;
  for (const auto& [path, state] :
       {std::pair{argv[1], &before}, std::pair{argv[2], &now}}) {
    if (!readState(path, *state)) {
      std::cerr << "unit-verdict: can't read " << path << '\n';
      return 2;
    }
  }
  const std::string notAsBefore = gw::test::notAsBefore(now, before, argv[3]);
  const std::string notUpdated =
      gw::test::notUpdated(now, before, argv[3], argv[4]);
  if (notAsBefore.empty() && notUpdated.empty())
    std::cout << "as-before updated\n";
  else if (notAsBefore.empty())
    std::cout << "as-before\n";
  else if (notUpdated.empty())
    std::cout << "updated\n";
  else
    std::cout << "neither\n";
  if (!notAsBefore.empty())
    std::cout << "not as before:" << notAsBefore << '\n';
  if (!notUpdated.empty()) std::cout << "not updated:" << notUpdated << '\n';
  return notAsBefore.empty() || notUpdated.empty() ? 0 : 1;
}
