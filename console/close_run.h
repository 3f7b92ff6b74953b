// The close command: an unfinished update that will not be finished is
// closed with the operator's reason, so that it is no longer offered or
// restored.  Nothing is sent to any unit.
#pragma once

#include <string>

#include "console/outcome.h"
#include "record/file_record.h"

namespace gw::console {

// `which`: the update's id or its number in the history.
Outcome closeUpdate(record::FileRecord& record, const std::string& which,
                    const std::string& reason);

}  // namespace gw::console
