// The program as the window owns it: the state and the interfaces that
// every handler runs against.
#pragma once

#include <string>

#include "core/clock.h"
#include "core/instrument_library.h"
#include "core/operator_view.h"
#include "core/program_state.h"
#include "core/update_record.h"

namespace gw::core {

struct Program {
  Program(OperatorView& v, InstrumentLibrary& l, Clock& c, UpdateRecord& r)
      : view(v), lib(l), clock(c), record(r) {}

  ProgramState state;
  OperatorView& view;
  InstrumentLibrary& lib;
  Clock& clock;
  UpdateRecord& record;
  // Full path of the help file that a double click on the window shows.
  std::string dblClickHelpPath;
  // The operator's guide shipped with the utility, shown where a help file
  // cannot be; empty when there is none.
  std::string helpGuidePath;
  // The folder the library reads the release's files from (the working
  // folder), as the operator is told it.
  std::string releaseFolder = ".";
};

}  // namespace gw::core
