/*
 * Splits a VISA-style resource at its "::" marks and accepts it only with a TCPIP word in front,
 * INSTR at the end and a host between.
 */
#include "tools/resource_name.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace gw::tools {
namespace {

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find("::", start);
    // At the last part `at` is npos, and substr() cuts the oversized count to the end of the text.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 2;
  }
}

bool interfaceWord(const std::string& word) {
  const std::string w = upper(word);
  if (w.rfind("TCPIP", 0) != 0) return false;
  // Plain "TCPIP" passes too, since all_of() is true for an empty range.
  return std::all_of(w.begin() + 5, w.end(),
                     [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::optional<Resource> parseResource(const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (text.find("::") == std::string::npos) return Resource{text};
  const std::vector<std::string> parts = split(text);
  if (parts.size() < 3 || parts.size() > 4 || !interfaceWord(parts.front()) ||
      upper(parts.back()) != "INSTR" || parts[1].empty())
    return std::nullopt;
  // Three parts leave the device at its default, "inst0"; four name it in parts[2].
  Resource r{parts[1]};
  if (parts.size() == 4) {
    if (parts[2].empty()) return std::nullopt;
    r.device = parts[2];
  }
  return r;
}

}  // namespace gw::tools
