// Kept apart from sim_unit.cpp so that only the programs that point the
// instrument library at a unit link the library for it.
#include "tests/support/sim_unit.h"
#include "vxi11/vxi11.h"

namespace gw::test {

void SimUnit::useFromLibrary(int ioTimeoutMs) const {
  vxi11_test_options options{};
  options.portmapper_port = portmapPort_;
  options.discovery_ms = 300;
  options.io_timeout_ms = ioTimeoutMs;
  options.connect_timeout_ms = kLibraryConnectTimeoutMs;
  options.discovery_target = place_.address.c_str();
  vxi11_set_test_options(&options);
}

}  // namespace gw::test
