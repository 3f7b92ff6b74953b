// The simulated unit's side: a call record as a client sends it, its
// header decoded, dispatched to the portmapper, the core channel, the
// configuration service or the abort channel, the arguments of each
// procedure decoded and the reply encoded.  A unit of its own, with a bus
// of instruments behind it, for every input.
#include <cstdint>
#include <vector>

#include "sim/bus/bus.h"
#include "sim/rpc/message.h"
#include "sim/services/async_service.h"
#include "sim/services/config_service.h"
#include "sim/services/core_service.h"
#include "sim/services/portmap_service.h"
#include "sim/unit/unit_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace gw::sim;
  using namespace gw::sim::rpc;
  using namespace gw::sim::services;
  unit::UnitModel model(unit::UnitConfig{});
  FaultTable faults;
  Ports ports{111, 1024, 1025};
  PortmapService portmap(ports, faults);
  bus::Bus bus({{{22, -1}, "ACME,DMM-1,1,1"},
                {{5, 2}, "ACME,SRC-2,2,1", 100},
                {{9, -1}, "ACME,SCOPE,3,1", 0, true}});
  CoreService core(model, bus, faults, ports);
  ConfigService config(model, faults);
  AsyncService async(core, faults);
  const std::vector<Program*> programs = {&portmap, &core, &config, &async};
  // The first byte says whether it came over UDP (the portmapper's
  // broadcasts) and from which connection.
  const CallContext context{size > 0 ? data[0] % 3u : 1u,
                            size > 0 && data[0] % 3 == 0};
  const char* message = reinterpret_cast<const char*>(data);
  if (const auto answer =
          dispatch(message + (size > 0), size - (size > 0), programs, context))
    encodeReply(answer->xid, answer->outcome.reply);
  return 0;
}
