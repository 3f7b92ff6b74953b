// The program as the window owns it: the state and the three interfaces
// that every handler runs against.
#pragma once

#include <string>

#include "core/clock.h"
#include "core/instrument_library.h"
#include "core/operator_view.h"
#include "core/program_state.h"

namespace gw::core {

struct Program {
  Program(OperatorView& v, core::InstrumentLibrary& l, core::Clock& c)
      : view(v), lib(l), clock(c) {}

  ProgramState state;
  OperatorView& view;
  core::InstrumentLibrary& lib;
  core::Clock& clock;
  // Full path of the help file that a double click on the window shows.
  std::string dblClickHelpPath;
  // The operator's guide shipped with the utility, shown where a help file
  // cannot be; empty when there is none.
  std::string helpGuidePath;
};

}  // namespace gw::core
