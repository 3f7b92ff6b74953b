// The utility's reading of the identity captured on the first link
// (serial number and firmware date), through CheckFirmwareDate with the
// fake window, library and clock.
#include <cstdint>
#include <string>

#include "core/controls.h"
#include "tests/logic/support/harness.h"
#include "unit/firmware_date.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  gw::test::Harness h;
  h.st.OldIDN.assign(reinterpret_cast<const char*>(data), size);
  const bool offered = gw::unit::CheckFirmwareDate(h.program);
  // Programming is offered exactly when the button says so.
  if (offered != h.view.isEnabled(gw::core::Control::cmdLdFlash))
    __builtin_trap();
  return 0;
}
