// The simulated unit's side: a call record as a client sends it, its
// header decoded, dispatched to the portmapper, the core channel or the
// configuration service, the arguments of each procedure decoded and the
// reply encoded.  A unit of its own for every input.
#include <cstdint>
#include <vector>

#include "sim/rpc/message.h"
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
  CoreService core(model, faults);
  ConfigService config(model, faults);
  const std::vector<Program*> programs = {&portmap, &core, &config};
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
