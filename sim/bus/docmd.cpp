/*
 * Decodes the data of a bus command, applies it to the Bus and encodes the answer. Interface clear
 * and command bytes are handled first, as their data is not an integer; the other commands share
 * one decoded value and, apart from bus status, echo their input on success.
 */
#include "sim/bus/docmd.h"

#include <optional>

#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace gw::sim::bus {
namespace {

std::optional<int> valueOf(const std::string& in, bool networkOrder) {
  if (in.size() != 1 && in.size() != 2 && in.size() != 4) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Visits the most significant byte first in either order: 22 in two bytes is 00 16 in network
    // order and 16 00 otherwise, and both give 0 * 256 + 22.
    const std::size_t at = networkOrder ? i : in.size() - 1 - i;
    value = value << 8 | static_cast<unsigned char>(in[at]);
  }
  // A 16-bit item sent as a signed short reads the same.
  return static_cast<int>(value);
}

std::string bytesOf(int value, std::size_t width, bool networkOrder) {
  std::string out(width, '\0');
  for (std::size_t i = 0; i < width; ++i) {
    // i counts from the least significant byte, so 1 in four bytes is 00 00 00 01 in network order
    // and 01 00 00 00 otherwise.
    const std::size_t at = networkOrder ? width - 1 - i : i;
    out[at] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) &
                                0xFF);
  }
  return out;
}

}  // namespace

int docmd(Bus& bus, int cmd, const std::string& in, bool networkOrder,
          std::string& out) {
  // Cleared first, so that a command that fails returns no data.
  out.clear();
  // Needs no control of the bus, since this is how the gateway regains it after passing it on.
  if (cmd == DOCMD_IFC_CONTROL) {
    bus.interfaceClear();
    return VXI11_OK;
  }
  if (cmd == DOCMD_SEND_COMMAND) {
    // Only the controller in charge drives ATN.
    if (!bus.inCharge()) return VXI11_IO_ERROR;
    bus.command(in);
    out = in;
    return VXI11_OK;
  }
  const std::optional<int> value = valueOf(in, networkOrder);
  // Comes before the command is looked at, so an unknown command with, say, three bytes of data
  // gets a parameter error and not "not supported".
  if (!value) return VXI11_PARAMETER_ERROR;
  switch (cmd) {
    case DOCMD_BUS_STATUS: {
      const std::optional<int> status = bus.status(*value);
      if (!status) return VXI11_PARAMETER_ERROR;
      // As wide as the request, and returned here because the echo below would overwrite it.
      out = bytesOf(*status, in.size(), networkOrder);
      return VXI11_OK;
    }
    case DOCMD_ATN_CONTROL:
      if (!bus.inCharge()) return VXI11_IO_ERROR;
      bus.setAtn(*value != 0);
      break;
    case DOCMD_REN_CONTROL:
      bus.setRen(*value != 0);
      break;
    case DOCMD_PASS_CONTROL:
      if (!bus.inCharge()) return VXI11_IO_ERROR;
      if (*value < 0 || *value > kMaxAddress) return VXI11_PARAMETER_ERROR;
      // Nobody there takes control: the handshake never completes.
      if (!bus.passControl(*value)) return VXI11_IO_ERROR;
      break;
    case DOCMD_BUS_ADDRESS:
      if (!bus.setAddress(*value)) return VXI11_PARAMETER_ERROR;
      break;
    default:
      return VXI11_NOT_SUPPORTED;
  }
  out = in;
  return VXI11_OK;
}

}  // namespace gw::sim::bus
