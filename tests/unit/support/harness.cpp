#include "tests/unit/support/harness.h"

#include "app/shell.h"

namespace fakes {

Harness::Harness() {
  view.onServerBoxChange = [this] { gw::app::ServerBoxChange(program); };
  program.dblClickHelpPath = "/opt/help/M52xx_Update_Help.chm";
  gw::app::StartUp(program);
  view.log.clear();
}

}  // namespace fakes
