// What a second interrupt leaves, from how far the run got: the line the
// update record takes and the one line that tells the operator what puts
// the unit right.
#pragma once

#include <ctime>
#include <string>

#include "core/program_state.h"

namespace gw::console {

struct LastWord {
  // The record line, with its line feed; empty when the run has no update
  // in the record.
  std::string recordLine;
  std::string said;
};

// `flashUnderWay`: a flash step or the web pages are being sent.
LastWord lastWordOf(const core::ProgramState& s, bool flashUnderWay,
                    std::time_t now);

}  // namespace gw::console
