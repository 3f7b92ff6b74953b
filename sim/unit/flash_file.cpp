/*
 * Writes what the unit keeps through a power cut as key=value lines and reads it back at power-on.
 * flashText() and parseFlashText() must agree on keys, area names and escaping: a key the parser
 * asks for but the writer leaves out makes every file refused. powerOnFromFlashFile() hands the
 * result to the model only after the whole text has parsed, so a failure leaves the model as it
 * was.
 */
#include "sim/unit/flash_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "vxi11/proto/mac_text.h"

namespace gw::sim::unit {
namespace {

// Areas by the name the state file gives them.
const std::map<std::string, int> kAreas = {
    {"boot", -1}, {"program0", 100}, {"program1", 101}};

// Escapes '%' because it starts an escape, ':' because it separates web pages, and control bytes
// because a newline would end the line: "a:b" becomes "a%3Ab". '=' can stay, since the parser
// splits at the first one only.
std::string encoded(const std::string& value) {
  std::string out;
  for (const char c : value) {
    // Where char is signed, a byte such as 0xE9 would be negative and print as more than two hex
    // digits.
    const auto b = static_cast<unsigned char>(c);
    if (b == '%' || b == ':' || b < 0x20 || b >= 0x7f) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes encoded(). On false, out may hold the part decoded so far, so the caller must discard it.
bool decoded(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: "%41" passes with i + 2 = 2 and size 3, while "%4" is refused.
    if (i + 2 >= text.size()) return false;
    const int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool flag(const std::string& text, bool& out) {
  if (text != "0" && text != "1") return false;
  out = text == "1";
  return true;
}

}  // namespace

std::string flashText(const Kept& kept) {
  std::ostringstream out;
  const Settings& s = kept.saved;
  out << "serial=" << encoded(s.serial) << "\n"
      << "revision=" << encoded(s.revision) << "\n"
      << "mac=" << vxi11::proto::mac::format(s.mac) << "\n"
      << "lock=" << (s.lock ? 1 : 0) << "\n"
      << "user_idn_set=" << (s.userIdnSet ? 1 : 0) << "\n"
      << "user_idn=" << encoded(s.userIdn) << "\n"
      << "cal_date=" << encoded(s.calDate) << "\n"
      << "firmware_date=" << encoded(kept.firmwareDate) << "\n";
  for (const auto& [name, area] : kAreas) {
    out << "area_" << name << "=";
    // Checked before the CRC, so an area that has both is written as invalid.
    if (kept.invalidAreas.count(area) != 0) {
      out << "invalid";
    } else if (auto it = kept.areaCrcs.find(area); it != kept.areaCrcs.end()) {
      char crc[9];
      std::snprintf(crc, sizeof crc, "%08x", it->second);
      out << crc;
    } else {
      out << "none";
    }
    out << "\n";
  }
  out << "web_pages=";
  for (std::size_t i = 0; i < kept.webPages.size(); ++i)
    out << (i ? ":" : "") << encoded(kept.webPages[i]);
  out << "\n"
      << "reboots=" << kept.reboots << "\n";
  return out.str();
}

std::optional<Kept> parseFlashText(const std::string& text,
                                   std::string& error) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const auto eq = line.find('=');
    // Refuses a line without '=', one with an empty key, a blank line, and a key seen before, for
    // which emplace() reports false.
    if (eq == std::string::npos || eq == 0 ||
        !values.emplace(line.substr(0, eq), line.substr(eq + 1)).second) {
      error = "line " + std::to_string(number) + " is not a new key=value";
      return std::nullopt;
    }
  }
  Kept kept;
  Settings& s = kept.saved;
  // Fetches one required key and parses its value, with an error that tells a missing key from a
  // bad value. The calls are chained so that the first failure stops the rest and its error
  // stands. Keys nobody asks for are passed over.
  const auto take = [&](const char* key, auto&& parse) {
    auto it = values.find(key);
    if (it != values.end() && parse(it->second)) return true;
    error = std::string(it == values.end() ? "no " : "bad ") + key;
    return false;
  };
  const auto textInto = [](std::string& field) {
    return [&field](const std::string& v) { return decoded(v, field); };
  };
  if (!take("serial", textInto(s.serial)) ||
      !take("revision", textInto(s.revision)) ||
      !take("mac",
            [&](const std::string& v) {
              return v.size() == vxi11::proto::mac::kTextLength &&
                     vxi11::proto::mac::parse(v.data(), v.size(), s.mac);
            }) ||
      !take("lock", [&](const std::string& v) { return flag(v, s.lock); }) ||
      !take("user_idn_set",
            [&](const std::string& v) { return flag(v, s.userIdnSet); }) ||
      !take("user_idn", textInto(s.userIdn)) ||
      !take("cal_date", textInto(s.calDate)) ||
      !take("firmware_date", textInto(kept.firmwareDate)))
    return std::nullopt;
  for (const auto& [name, area] : kAreas) {
    const std::string key = "area_" + name;
    const bool ok = take(key.c_str(), [&, area = area](const std::string& v) {
      if (v == "none") return true;
      if (v == "invalid") return kept.invalidAreas.insert(area).second;
      char* end = nullptr;
      const unsigned long crc = std::strtoul(v.c_str(), &end, 16);
      // flashText() pads a CRC to eight digits, so a shorter value, such as a line cut off in the
      // middle, is refused.
      if (v.size() != 8 || *end != '\0') return false;
      kept.areaCrcs[area] = static_cast<std::uint32_t>(crc);
      return true;
    });
    if (!ok) return std::nullopt;
  }
  const bool rest =
      take("web_pages",
           [&](const std::string& v) {
             std::istringstream pages(v);
             std::string page, name;
             // An empty value gives no turn of this loop, so a unit without pages reads back as an
             // empty list.
             while (std::getline(pages, page, ':')) {
               if (!decoded(page, name)) return false;
               kept.webPages.push_back(name);
             }
             return true;
           }) &&
      take("reboots", [&](const std::string& v) {
        char* end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        kept.reboots = static_cast<int>(n);
        // A number too large for long comes back from strtol as LONG_MAX, which the upper bound
        // refuses. The narrowed value stored above does no harm then, as kept is thrown away.
        return !v.empty() && *end == '\0' && n >= 0 && n < 1'000'000'000;
      });
  if (!rest) return std::nullopt;
  return kept;
}

bool powerOnFromFlashFile(const std::string& path, UnitModel& model,
                          std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (errno == ENOENT) return true;
    error = std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  // Stops once 1 MiB is held, so that a path to some huge file does not fill the memory.
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 &&
         text.size() < (1u << 20))
    text.append(buffer, n);
  // fread() returns 0 both at the end and on an error; only ferror() tells them apart, and it must
  // be asked before the file is closed.
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) {
    error = "cannot be read";
    return false;
  }
  const auto kept = parseFlashText(text, error);
  if (!kept) return false;
  model.powerOnWith(*kept);
  return true;
}

}  // namespace gw::sim::unit
