// The program as the window owns it: the state and the three interfaces
// that every handler runs against.
#pragma once

#include <string>

#include "app/operator_view.h"
#include "app/program_state.h"
#include "link/clock.h"
#include "link/instrument_library.h"

namespace gw::app {

struct Program {
  Program(OperatorView& v, link::InstrumentLibrary& l, link::Clock& c)
      : view(v), lib(l), clock(c) {}

  ProgramState state;
  OperatorView& view;
  link::InstrumentLibrary& lib;
  link::Clock& clock;
  // Full path of the help file that a double click on the window shows.
  std::string dblClickHelpPath;
};

}  // namespace gw::app
