// The gateway's bus commands, device_docmd on the bus interface's link:
// their data as they arrive and go back, and what each does to the bus.
//
//   0x020000 send command   data_in: command bytes, sent with ATN;
//                           data_out: the bytes sent
//   0x020001 bus status     data_in: the item (REN 1, SRQ 2, NDAC 3,
//                           SYSTEM CONTROLLER 4, CONTROLLER IN CHARGE 5,
//                           TALKER 6, LISTENER 7, BUS ADDRESS 8);
//                           data_out: its value, as wide as data_in
//   0x020002 ATN control    data_in: non-zero asserts ATN; echoed
//   0x020003 REN control    data_in: non-zero asserts REN; echoed
//   0x020004 pass control   data_in: the primary address to pass to; echoed
//   0x02000A bus address    data_in: the gateway's new address; echoed
//   0x020010 IFC control    no data: interface clear
//
// A value is an integer of 1, 2 or 4 bytes (data_in's length), most
// significant byte first when network_order is set, else least first.
#pragma once

#include <string>

#include "sim/bus/bus.h"

namespace gw::sim::bus {

// Runs `cmd` on the bus; the VXI-11 error (0 for success) and the answer's
// bytes in `out`.
int docmd(Bus& bus, int cmd, const std::string& in, bool networkOrder,
          std::string& out);

}  // namespace gw::sim::bus
