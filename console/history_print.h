// The history command: the updates of the record as a table for a person,
// or one JSON object per update for scripts.
#pragma once

#include <ostream>
#include <string>

#include "console/outcome.h"
#include "record/history.h"

namespace gw::console {

// One line per update: when, address, serial number, MAC, last stage,
// outcome.  Files damaged, not a record or unreadable are said on `err`.
// OtherFailure when a record file could not be read.
Exit printHistory(const record::History& h, const std::string& folder,
                  std::ostream& out, std::ostream& err);
Exit printHistoryJson(const record::History& h, std::ostream& out,
                      std::ostream& err);

}  // namespace gw::console
