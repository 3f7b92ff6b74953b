/*
 * Connects to the portmapper, makes one GETPORT call under the same deadline and turns its answer
 * into a port or an error status.
 */
#include "vxi11/portmap_client.h"

#include "vxi11/proto/rpc/portmap.h"
#include "vxi11/rpc_channel.h"
#include "vxi11/vxi11.h"

namespace vxi11::portmap {

int getTcpPort(const sockaddr_in& portmapper, std::uint32_t prog,
               std::uint32_t vers, proto::Clock::time_point deadline,
               std::uint16_t& port) {
  port = 0;
  std::shared_ptr<rpc::Channel> channel;
  int status =
      rpc::Channel::open(portmapper, PM_PROG, PM_VERS, deadline, channel);
  if (status != VXI11_OK) return status;
  pm_mapping query{prog, vers, PM_IPPROTO_TCP, 0};
  u_int answer = 0;
  status = rpc::invoke(*channel, PM_GETPORT, xdr_pm_mapping, query, xdr_u_int,
                       answer, deadline);
  if (status != VXI11_OK) return status;
  if (answer == 0) return VXI11_E_NO_SERVICE;
  // The answer is 32 bits wide and a port 16: without this test 65536 would be cast to port 0.
  if (answer > 0xFFFF) return VXI11_E_BAD_REPLY;
  port = static_cast<std::uint16_t>(answer);
  return VXI11_OK;
}

}  // namespace vxi11::portmap
