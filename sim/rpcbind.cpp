/*
 * Maps the core and configuration programs to their TCP ports in the system's rpcbind, with
 * registered_ pairing each announce() with one withdraw().
 */
#include "sim/rpcbind.h"

#include <rpc/pmap_clnt.h>

#include <cstdio>

#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/proto/rpc/vxi11_core.h"

namespace gw::sim {

void Rpcbind::announce(std::uint16_t corePort, std::uint16_t configPort) {
  if (registered_) return;
  // Mappings left by an earlier process would make pmap_set fail.
  pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  pmap_unset(GW_CONFIG_PROG, GW_CONFIG_VERS);
  const bool core =
      pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, corePort);
  const bool config =
      pmap_set(GW_CONFIG_PROG, GW_CONFIG_VERS, IPPROTO_TCP, configPort);
  if (!core || !config)
    std::fprintf(stderr, "gateway-sim: rpcbind registration failed\n");
  // Set even after a failure, so withdraw() still removes whichever mapping succeeded.
  registered_ = true;
}

void Rpcbind::withdraw() {
  if (!registered_) return;
  pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  pmap_unset(GW_CONFIG_PROG, GW_CONFIG_VERS);
  registered_ = false;
}

}  // namespace gw::sim
