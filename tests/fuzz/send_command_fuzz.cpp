// The utility's command exchange with any reply the library may hand back:
// SendCommand's trimming of the 100-byte reply buffer, with the fake
// window, library and clock.
#include <cstdint>
#include <cstring>
#include <string>

#include "link/send_command.h"
#include "tests/logic/support/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  gw::test::Harness h;
  // The status the read answers (0 most of the time), then the bytes it
  // writes at the buffer's start, never more than the buffer holds.
  const std::int32_t status = data[0] < 200 ? 0 : data[0] - 200;
  const std::string reply(reinterpret_cast<const char*>(data + 1),
                          std::min<std::size_t>(size - 1, 100));
  h.lib.script("device_read", gw::test::Reply{status, reply});
  gw::link::SendCommand(h.program, 7, "DIAG:IDN?");
  // A reply taken is one line: nothing from its line feed on.
  if (status == 0 && h.st.Instring.find('\n') != std::string::npos)
    __builtin_trap();
  return 0;
}
