// Resource strings: TCPIP[board]::host[::device]::INSTR, the device
// "inst0" when none is named, or a GPIB device behind a gateway as
// "gpibN,primary[,secondary]".
#pragma once

#include <optional>
#include <string>

namespace vxi11 {

enum class ResourceError {
  None,
  Empty,
  NotTcpip,      // the first field is not TCPIP[board]
  BadBoard,      // TCPIP's board number is not a number up to 999
  NoHost,        // the host field is empty
  BadHost,       // the host holds a blank, a control character or a ':'
  NotInstr,      // the last field is not INSTR
  FieldCount,    // fewer than three fields or more than four
  EmptyDevice,   // the device field is empty
  BadDevice,     // a device name of other characters than [A-Za-z0-9_]
  BadPrimary,    // gpibN,P: P is not 0..30
  BadSecondary,  // gpibN,P,S: S is not 0..30
  TooLong,       // longer than the link's device name may be
};

struct Resource {
  std::string host;
  std::string device = "inst0";  // as create_link names it
  bool gpib = false;             // a GPIB instrument behind the gateway
  bool bus = false;              // the gateway's GPIB interface itself
  int primary = -1;
  int secondary = -1;
};

// The resource, or nothing and `error` says why.
std::optional<Resource> parseResource(const std::string& text,
                                      ResourceError& error);

// One line for each error, for messages.
const char* resourceErrorText(ResourceError error);

}  // namespace vxi11
