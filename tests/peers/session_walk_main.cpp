// Every procedure of the session API on the wire once, for a capture that
// an independent decoder reads: a fake gateway in this process on
// loopback, links to two instruments and the bus, their calls, locks,
// service requests over the interrupt channel, an abort over the abort
// channel and the bus commands.  Prints one line per step that failed;
// exit status 0 when none did.
#include <cstdio>
#include <future>
#include <string>

#include "tests/support/fake_gateway.h"
#include "tests/support/poll.h"
#include "vxi11/vxi11_session.h"

namespace {

// Failed steps so far. main reads it after the opens, to stop early, and at the end for the exit
// status.
int faults = 0;

// A mismatch is printed and counted but doesn't stop the walk. Plain counts go through the same
// check, as with 3 for the service requests taken.
void expect(const char* step, int status, int want = VXI11_OK) {
  if (status == want) return;
  std::fprintf(stderr, "session_walk: %s: %d (%s), not %d\n", step, status,
               vxi11_status_text(status), want);
  ++faults;
}

}  // namespace

int main() {
  gw::test::FakeGateway::Setup setup;
  // Reads on this device get no answer, which keeps one blocked long enough to be aborted.
  setup.silentReads = {"gpib0,7"};
  setup.listeners = {5};
  gw::test::FakeGateway unit(setup);
  vxi11_context* context = nullptr;
  expect("context", vxi11_context_new(&context));
  // Must be set before the first open, so that the lookup goes to the fake gateway's own
  // portmapper port.
  vxi11_context_set(context, VXI11_CONTEXT_PORTMAPPER_PORT, unit.portmapPort());
  vxi11_context_set(context, VXI11_CONTEXT_IO_TIMEOUT_MS, 2000);
  vxi11_link *meter = nullptr, *silent = nullptr, *bus = nullptr;
  expect(
      "open meter",
      vxi11_link_open(context, "TCPIP::127.0.0.1::gpib0,5::INSTR", 0, &meter));
  expect("open silent",
         vxi11_link_open(context, "TCPIP::127.0.0.1::gpib0,7,2::INSTR",
                         VXI11_OPEN_OWN_CHANNEL, &silent));
  expect("open bus",
         vxi11_link_open(context, "TCPIP::127.0.0.1::gpib0::INSTR", 0, &bus));
  // The steps below use all three links, so a failed open ends the run here.
  if (faults != 0) return 1;

  char reply[64];
  int32_t count = 0;
  uint8_t stb = 0;
  vxi11_link_set(meter, VXI11_LINK_TERMCHAR, '\n');
  expect("query", vxi11_link_query(meter, "*IDN?\n", reply, sizeof reply,
                                   &count, nullptr));
  expect("readstb", vxi11_link_readstb(meter, &stb));
  expect("trigger", vxi11_link_trigger(meter));
  expect("clear", vxi11_link_clear(meter));
  expect("remote", vxi11_link_remote(meter));
  expect("local", vxi11_link_local(meter));
  expect("lock", vxi11_link_lock(meter, 1000));
  expect("unlock", vxi11_link_unlock(meter));
  expect("enable_srq", vxi11_link_enable_srq(meter, 1, "meter", 5));
  if (unit.fireSrq("gpib0,5", 3) != 3) expect("srq fired", VXI11_E_FAILED);
  int taken = 0;
  // One wait may report several requests, so the counts are summed: 1 and then 2 end the poll at
  // 3. A sum past 3 also ends it, and the exact check below then fails.
  gw::test::pollUntil(
      [&] {
        int32_t n = 0;
        if (vxi11_link_wait_srq(meter, 50, &n) == VXI11_OK) taken += n;
        return taken >= 3;
      },
      std::chrono::seconds(5));
  expect("srq taken", taken, 3);
  expect("disable_srq", vxi11_link_enable_srq(meter, 0, nullptr, 0));

  auto blocked = std::async(std::launch::async, [&] {
    char buffer[16];
    int32_t n = 0;
    return vxi11_link_read(silent, buffer, sizeof buffer, &n, nullptr);
  });
  // The abort has to find the read already at the unit. Sent sooner, it would have nothing to end.
  gw::test::pollUntil([&] { return unit.waiting() == 1; },
                      std::chrono::seconds(5));
  expect("abort", vxi11_link_abort(silent));
  // get() also waits for the reading thread, so nothing uses the link when the context is freed.
  expect("aborted read", blocked.get(), VXI11_ABORT);

  // Unlisten, make address 5 the listener, then clear just that device.
  const uint8_t commands[] = {VXI11_GPIB_UNL, VXI11_GPIB_LAG + 5,
                              VXI11_GPIB_SDC};
  int32_t found[4] = {};
  int32_t value = 0;
  expect("ifc", vxi11_bus_ifc(bus));
  expect("ren", vxi11_bus_ren(bus, 1));
  expect("command", vxi11_bus_command(bus, commands, 3));
  expect("status", vxi11_bus_status(bus, VXI11_BUS_REMOTE, &value));
  expect("address", vxi11_bus_address(bus, 21));
  expect("pass control", vxi11_bus_pass_control(bus, 5));
  expect("listeners", vxi11_bus_find_listeners(bus, found, 4, &count));
  expect("listener count", count, 1);
  expect("free", vxi11_context_free(context));
  // Counted after the free, so a teardown during it is included; a second one would give 2 and
  // fail.
  expect("interrupt channel destroyed", unit.calls("destroy_intr_chan"), 1);
  return faults == 0 ? 0 : 1;
}
