// A program wired to the four fakes, with the server box's Change handler
// hooked up as the window hooks it.  Start-up has run.
#pragma once

#include "core/program.h"
#include "tests/logic/support/fake_clock.h"
#include "tests/logic/support/fake_library.h"
#include "tests/logic/support/fake_record.h"
#include "tests/logic/support/fake_view.h"

namespace gw::test {

struct Harness {
  Harness();
  FakeView view;
  FakeLibrary lib;
  FakeClock clock;
  FakeRecord record;
  gw::core::Program program{view, lib, clock, record};
  gw::core::ProgramState& st = program.state;
};

}  // namespace gw::test
