/*
 * Turns the text form of an instrument into its configuration, for one string or a whole file, and
 * checks that a set of them can share a bus. Each parse stops at the first fault and puts its
 * reason in `why`, which stays untouched on success. The conflict check is a separate step:
 * parsing and reading accept duplicate addresses.
 */
#include "sim/bus/bus_config.h"

#include <charconv>
#include <fstream>
#include <set>
#include <string_view>

namespace gw::sim::bus {
namespace {

std::optional<int> number(std::string_view text, int max) {
  int value = -1;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be digits: "22x" fails the end test, while an empty text, "+5" or a
  // number too large for int fails in from_chars.
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > max)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<InstrumentConfig> parseInstrument(const std::string& text,
                                                std::string& why) {
  // Only the first '=' separates, so an identity may itself contain one.
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    why = "no '=' between address and identity";
    return std::nullopt;
  }
  InstrumentConfig c;
  const std::string_view address = std::string_view(text).substr(0, eq);
  const std::size_t comma = address.find(',');
  const auto primary = number(address.substr(0, comma), kMaxAddress);
  // -1 stands for no secondary address and counts as present; only a comma followed by a bad
  // number, as in "5,=X", empties it.
  std::optional<int> secondary = -1;
  if (comma != std::string_view::npos)
    secondary = number(address.substr(comma + 1), kMaxAddress);
  if (!primary || !secondary) {
    why = "addresses are 0..30";
    return std::nullopt;
  }
  c.address = {*primary, *secondary};
  std::string_view rest = std::string_view(text).substr(eq + 1);
  const std::size_t semicolon = rest.find(';');
  c.identity = std::string(rest.substr(0, semicolon));
  if (c.identity.empty()) {
    why = "no identity";
    return std::nullopt;
  }
  // Each pass drops everything through the next ';' and reads up to the one after. A trailing ';'
  // therefore gives an empty option, which is refused as unknown, and a repeated option overwrites
  // the earlier one.
  while (rest.find(';') != std::string_view::npos) {
    rest.remove_prefix(rest.find(';') + 1);
    const std::string_view option = rest.substr(0, rest.find(';'));
    if (option == "silent") {
      c.silent = true;
    } else if (option.rfind("slow=", 0) == 0) {
      const auto ms = number(option.substr(5), 600000);
      if (!ms) {
        why = "slow=MS takes 0..600000";
        return std::nullopt;
      }
      // "slow=300" leaves "300" after the five characters of the key, so slowMs becomes 300.
      c.slowMs = *ms;
    } else if (option.rfind("reading=", 0) == 0 && option.size() > 8) {
      c.reading = std::string(option.substr(8));
    } else {
      why = "unknown option '" + std::string(option) + "'";
      return std::nullopt;
    }
  }
  return c;
}

bool readBusFile(const std::string& path,
                 std::vector<InstrumentConfig>& instruments, std::string& why) {
  std::ifstream in(path);
  if (!in) {
    why = "cannot be read";
    return false;
  }
  std::string line;
  // Skipped lines are counted as well, so the number in `why` matches the line in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    std::string lineWhy;
    const auto c = parseInstrument(line, lineWhy);
    if (!c) {
      why = "line " + std::to_string(number) + ": " + lineWhy;
      return false;
    }
    // Instruments read before a faulty line stay in the caller's vector even though the call
    // fails.
    instruments.push_back(*c);
  }
  return true;
}

std::string busConflict(const std::vector<InstrumentConfig>& instruments,
                        int address) {
  std::set<Address> taken;
  for (const InstrumentConfig& c : instruments) {
    // The gateway's primary is refused whatever the secondary, the same rule Bus::setAddress()
    // keeps.
    if (c.address.primary == address)
      return "an instrument at the gateway's own address " +
             std::to_string(address);
    // Whole addresses are compared, so 5 and 5,2 may stand side by side.
    if (!taken.insert(c.address).second)
      return "two instruments at " + c.address.text();
  }
  return {};
}

}  // namespace gw::sim::bus
