// The instruments on the bus as the command line and a bus file give them:
//
//   PAD[,SAD]=IDENTITY[;slow=MS][;silent][;reading=VALUE]
//
// e.g. "22=ACME,DMM-1,123,1.0" or "5,2=ACME,SRC-2,77,2.1;slow=300": the
// primary address 0..30, a secondary address 0..30, what *IDN? answers
// (no ';'), a read answered MS milliseconds after it asks, a read never
// answered, what MEAS? answers.  A bus file holds one instrument a line;
// empty lines and lines that begin with '#' are skipped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/bus/instrument.h"

namespace gw::sim::bus {

// One instrument; nothing, with the reason in `why`, when the text is not
// of that form.
std::optional<InstrumentConfig> parseInstrument(const std::string& text,
                                                std::string& why);

// Adds the instruments of the file at `path`; false, with the line at
// fault in `why`, when it cannot be read or a line is wrong.
bool readBusFile(const std::string& path,
                 std::vector<InstrumentConfig>& instruments, std::string& why);

// Why these instruments cannot share a bus with a gateway at `address`
// (two at one address, one at the gateway's); empty when they can.
std::string busConflict(const std::vector<InstrumentConfig>& instruments,
                        int address);

}  // namespace gw::sim::bus
