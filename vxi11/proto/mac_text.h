// The MAC text of vxi11_mac_address and of the simulated unit: the unit's own
// three bytes as "HH:HH:HH".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vxi11::proto::mac {

constexpr std::size_t kTextLength = 8;

// Upper-case "HH:HH:HH", kTextLength characters.
std::string format(const std::array<std::uint8_t, 3>& mac);

// Parses the text at the start of a buffer of `size` bytes: "hh:hh:hh"
// (either case) followed by a NUL, a blank or the buffer's end.  Reads no
// byte past `size` nor past a NUL.
bool parse(const char* buffer, std::size_t size,
           std::array<std::uint8_t, 3>& mac);

}  // namespace vxi11::proto::mac
