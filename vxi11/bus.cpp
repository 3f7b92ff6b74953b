/*
 * Turns bus operations into docmd calls on the caller's Link, with numbers packed by word() and
 * replies decoded by status(). The other single operations go through noReply(), which drops the
 * reply's data. findListeners() is built from status() and command() and spends one budget on its
 * whole scan, which is 62 calls when the gateway's own address lies in 0 to 30.
 */
#include "vxi11/bus.h"

#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace vxi11::bus {
namespace {

// Address 31 is not usable: kListenGroup + 31 is 0x3F, the unlisten command itself.
constexpr std::int32_t kMaxAddress = 30;
constexpr std::uint8_t kUnlisten = 0x3F;
constexpr std::uint8_t kListenGroup = 0x20;
constexpr std::int32_t kNdac = 3;
constexpr std::int32_t kBusAddress = 8;

// Values go in network order, as many bytes as `size`.
std::vector<std::uint8_t> word(std::int32_t value, int size) {
  // Most significant byte first: word(10, 4) gives 00 00 00 0A. The shift works on the unsigned
  // value, so a negative one is packed as its two's complement.
  std::vector<std::uint8_t> out;
  for (int i = size - 1; i >= 0; --i)
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >>
                                            (8 * i)));
  return out;
}

int noReply(Link& bus, std::int32_t cmd, std::int32_t dataSize,
            const std::vector<std::uint8_t>& in, const CallBudget& budget) {
  std::vector<std::uint8_t> out;
  return bus.docmd(cmd, dataSize, in, out, budget);
}

}  // namespace

int ifc(Link& bus, const CallBudget& budget) {
  return noReply(bus, DOCMD_IFC_CONTROL, 0, {}, budget);
}

int ren(Link& bus, bool on, const CallBudget& budget) {
  return noReply(bus, DOCMD_REN_CONTROL, 2, word(on ? 1 : 0, 2), budget);
}

int command(Link& bus, const std::vector<std::uint8_t>& bytes,
            const CallBudget& budget) {
  if (bytes.empty()) return VXI11_E_BAD_ARGUMENT;
  return noReply(bus, DOCMD_SEND_COMMAND, 1, bytes, budget);
}

int status(Link& bus, std::int32_t which, std::int32_t& value,
           const CallBudget& budget) {
  // Set before the call, so a caller that ignores the result reads 0.
  value = 0;
  std::vector<std::uint8_t> out;
  const int result =
      bus.docmd(DOCMD_BUS_STATUS, 2, word(which, 2), out, budget);
  if (result != VXI11_OK) return result;
  if (out.size() == 2) {
    // The cast to 16 bits restores the sign: FF FF becomes -1, not 65535.
    value = static_cast<std::int16_t>(out[0] << 8 | out[1]);
  } else if (out.size() == 4) {
    // The top byte is made unsigned before its shift, since 0x80 or more moved up by 24 would not
    // fit an int.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(out[0]) << 24 |
                                      out[1] << 16 | out[2] << 8 | out[3]);
  } else {
    return VXI11_E_BAD_REPLY;
  }
  return VXI11_OK;
}

int address(Link& bus, std::int32_t address, const CallBudget& budget) {
  if (address < 0 || address > kMaxAddress) return VXI11_E_BAD_ARGUMENT;
  return noReply(bus, DOCMD_BUS_ADDRESS, 4, word(address, 4), budget);
}

int passControl(Link& bus, std::int32_t address, const CallBudget& budget) {
  if (address < 0 || address > kMaxAddress) return VXI11_E_BAD_ARGUMENT;
  return noReply(bus, DOCMD_PASS_CONTROL, 4, word(address, 4), budget);
}

// On an error the scan stops, and found holds the listeners seen up to then.
int findListeners(Link& bus, std::vector<std::int32_t>& found,
                  const CallBudget& budget) {
  found.clear();
  std::int32_t own = -1;
  int result = status(bus, kBusAddress, own, budget);
  if (result != VXI11_OK) return result;
  for (std::int32_t pad = 0; pad <= kMaxAddress; ++pad) {
    if (pad == own) continue;
    // The unlisten first drops the address tried before, so that NDAC answers for this one alone:
    // address 5 is sent as 3F 25.
    result =
        command(bus, {kUnlisten, static_cast<std::uint8_t>(kListenGroup + pad)},
                budget);
    if (result != VXI11_OK) return result;
    std::int32_t ndac = 0;
    result = status(bus, kNdac, ndac, budget);
    if (result != VXI11_OK) return result;
    if (ndac != 0) found.push_back(pad);
  }
  // Nobody is left addressed to listen.
  return command(bus, {kUnlisten}, budget);
}

}  // namespace vxi11::bus
