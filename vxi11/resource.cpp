/*
 * Splits a resource string at "::", checks its fields in a fixed order and fills a Resource, or
 * reports the first rule that failed. The device field goes on to parseDevice(), which splits it
 * again at commas to tell a plain device, a GPIB bus and an instrument on that bus apart. Keywords
 * match in either case, while host and device are kept as written.
 */
#include "vxi11/resource.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vxi11 {
namespace {

// Longer than any host name (255) and device name together with "::".
constexpr std::size_t kMaxResource = 512;
// create_link takes device names up to VXI11_MAX_DEVICE bytes.
constexpr std::size_t kMaxDevice = 256;
constexpr int kMaxGpibAddress = 30;

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Keeps empty fields, so "a::::b" gives "a", "" and "b", and text without the separator comes back
// as one part. `by` must not be empty, or `start` would never move on.
std::vector<std::string> split(const std::string& text, const std::string& by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(by, start);
    // At the last field `at` is npos, and the huge count that results makes substr() take all that
    // remains.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + by.size();
  }
}

// At most three digits, so the std::stoi() calls on text that passed here can neither throw nor
// overflow.
bool digits(const std::string& s) {
  return !s.empty() && s.size() <= 3 &&
         std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return std::isdigit(c); });
}

// Taking the character as unsigned puts bytes from 0x80 up above 0x7F, so they are refused instead
// of passing as negative values.
bool hostChar(unsigned char c) { return c > ' ' && c < 0x7F && c != ':'; }

// "gpibN": the interface name of a GPIB bus behind the gateway.
bool gpibInterface(const std::string& word) {
  const std::string w = upper(word);
  return w.size() > 4 && w.compare(0, 4, "GPIB") == 0 && digits(w.substr(4));
}

// "inst0" sets only the device, "gpib0" also sets bus, and "gpib0,5,2" sets gpib with primary 5
// and secondary 2. `r` may be partly filled when an error is returned; parseResource() then drops
// it.
ResourceError parseDevice(const std::string& name, Resource& r) {
  if (name.empty()) return ResourceError::EmptyDevice;
  const std::vector<std::string> parts = split(name, ",");
  for (const std::string& p : parts)
    if (p.empty() || !std::all_of(p.begin(), p.end(), [](unsigned char c) {
          return std::isalnum(c) || c == '_';
        }))
      return ResourceError::BadDevice;
  if (parts.size() > 3) return ResourceError::BadDevice;
  r.device = name;
  if (parts.size() == 1) {
    r.bus = gpibInterface(parts[0]);
    return ResourceError::None;
  }
  if (!gpibInterface(parts[0])) return ResourceError::BadDevice;
  r.gpib = true;
  if (!digits(parts[1]) || std::stoi(parts[1]) > kMaxGpibAddress)
    return ResourceError::BadPrimary;
  r.primary = std::stoi(parts[1]);
  if (parts.size() == 3) {
    if (!digits(parts[2]) || std::stoi(parts[2]) > kMaxGpibAddress)
      return ResourceError::BadSecondary;
    r.secondary = std::stoi(parts[2]);
  }
  return ResourceError::None;
}

}  // namespace

// "TCPIP0::unit::gpib0,5::INSTR" gives four fields: host "unit", device "gpib0,5" and primary 5.
// The board number is checked but not stored in the result.
std::optional<Resource> parseResource(const std::string& text,
                                      ResourceError& error) {
  error = ResourceError::None;
  Resource r;
  if (text.empty()) {
    error = ResourceError::Empty;
  } else if (text.size() > kMaxResource) {
    error = ResourceError::TooLong;
  } else {
    const std::vector<std::string> parts = split(text, "::");
    const std::string first = upper(parts.front());
    if (first.compare(0, 5, "TCPIP") != 0) {
      error = ResourceError::NotTcpip;
    } else if (first.size() > 5 && !digits(first.substr(5))) {
      error = ResourceError::BadBoard;
    } else if (parts.size() < 3 || parts.size() > 4) {
      error = ResourceError::FieldCount;
    } else if (upper(parts.back()) != "INSTR") {
      error = ResourceError::NotInstr;
    } else if (parts[1].empty()) {
      error = ResourceError::NoHost;
    } else if (!std::all_of(parts[1].begin(), parts[1].end(), hostChar) ||
               parts[1].size() > 255) {
      error = ResourceError::BadHost;
    } else {
      r.host = parts[1];
      // With three fields there is no device, and r.device keeps the value a new Resource has. An
      // empty field, as in "TCPIP::unit::::INSTR", still counts as the fourth and gives
      // EmptyDevice.
      if (parts.size() == 4) {
        if (parts[2].size() > kMaxDevice)
          error = ResourceError::TooLong;
        else
          error = parseDevice(parts[2], r);
      }
    }
  }
  if (error != ResourceError::None) return std::nullopt;
  return r;
}

const char* resourceErrorText(ResourceError error) {
  switch (error) {
    case ResourceError::None:
      return "a good resource string";
    case ResourceError::Empty:
      return "empty resource string";
    case ResourceError::NotTcpip:
      return "not a TCPIP resource";
    case ResourceError::BadBoard:
      return "the board after TCPIP is not a number";
    case ResourceError::NoHost:
      return "no host";
    case ResourceError::BadHost:
      return "the host holds a blank or a character a host name cannot";
    case ResourceError::NotInstr:
      return "the last field is not INSTR";
    case ResourceError::FieldCount:
      return "not TCPIP[board]::host[::device]::INSTR";
    case ResourceError::EmptyDevice:
      return "empty device name";
    case ResourceError::BadDevice:
      return "not a device name (inst0, gpib0,N or gpib0,N,M)";
    case ResourceError::BadPrimary:
      return "GPIB primary address not 0 to 30";
    case ResourceError::BadSecondary:
      return "GPIB secondary address not 0 to 30";
    case ResourceError::TooLong:
      return "resource string too long";
  }
  // Reached by a value that no case lists, so the caller gets a text even then.
  return "bad resource string";
}

}  // namespace vxi11
