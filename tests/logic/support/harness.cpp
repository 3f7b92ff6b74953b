/*
 * Hooks up the box before start-up, then clears the view's log so tests see later entries alone.
 */
#include "tests/logic/support/harness.h"

#include "shell/shell.h"

namespace gw::test {

Harness::Harness() {
  view.onServerBoxChange = [this] { gw::shell::ServerBoxChange(program); };
  program.dblClickHelpPath = "/opt/help/M52xx_Update_Help.chm";
  gw::shell::StartUp(program);
  view.log.clear();
}

}  // namespace gw::test
