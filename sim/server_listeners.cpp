// The unit's listeners: the portmapper on UDP and TCP, the core channel and
// the configuration service, and its registration with rpcbind.
#include <arpa/inet.h>
#include <fcntl.h>
#include <rpc/pmap_clnt.h>
#include <sys/socket.h>

#include "sim/server.h"
#include "sim/server_sockets.h"
#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/proto/rpc/vxi11_core.h"

namespace gw::sim {

using vxi11::proto::UniqueFd;

// Reads the flags first and writes them back with O_NONBLOCK added, so flags already set on the
// descriptor survive.
void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Gives an empty UniqueFd when socket, bind, listen or getsockname fails, and then leaves bound as
// it was. A caller may pass one variable as both port and bound, since port is taken by value.
UniqueFd openSocket(int type, in_addr_t address, int port,
                    std::uint16_t& bound) {
  UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  const int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof sa;
  // With port 0 the kernel chooses, and getsockname tells which number it chose.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      (type == SOCK_STREAM && ::listen(fd.get(), 16) != 0) ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    return UniqueFd();
  setNonBlocking(fd.get());
  bound = ntohs(sa.sin_port);
  return fd;
}

bool Server::openListeners(std::string& error) {
  in_addr address{};
  inet_pton(AF_INET, options_.address.c_str(), &address);
  if (!options_.useRpcbind) {
    // UDP on every address, so broadcasts to the subnet arrive, unless the
    // unit stays on loopback, where none comes and none may reach it from a
    // LAN; with port 0 look for a number free on both UDP and TCP.
    const bool loopback = (ntohl(address.s_addr) >> 24) == 127;
    const in_addr_t udpAddress = loopback ? address.s_addr : INADDR_ANY;
    const bool pick = ports_.portmap == 0;
    for (int attempt = 0; attempt < 50 && !portmapUdp_; ++attempt) {
      std::uint16_t tcpPort = 0, udpPort = 0;
      portmapTcp_ =
          openSocket(SOCK_STREAM, address.s_addr, ports_.portmap, tcpPort);
      if (!portmapTcp_) break;
      // UDP asks for the number TCP just got, as ports_.portmap may still be 0. If UDP cannot have
      // it, the TCP socket is dropped too; a picked port is tried again, a fixed one is not.
      portmapUdp_ = openSocket(SOCK_DGRAM, udpAddress, tcpPort, udpPort);
      if (portmapUdp_) {
        // Stored only once both are bound. comeBack clears only the core and configuration ports,
        // so after a reboot the portmapper asks for this same number.
        ports_.portmap = tcpPort;
      } else {
        portmapTcp_.reset();
        if (!pick) break;
      }
    }
    if (!portmapUdp_) {
      error = "cannot bind the portmapper to port " +
              std::to_string(ports_.portmap);
      closeListeners();
      return false;
    }
  }
  coreTcp_ = openSocket(SOCK_STREAM, address.s_addr, ports_.core, ports_.core);
  configTcp_ =
      openSocket(SOCK_STREAM, address.s_addr, ports_.config, ports_.config);
  if (!coreTcp_ || !configTcp_) {
    error = "cannot bind the core channel or configuration service";
    closeListeners();
    return false;
  }
  return true;
}

void Server::closeListeners() {
  portmapTcp_.reset();
  portmapUdp_.reset();
  coreTcp_.reset();
  configTcp_.reset();
}

void Server::registerRpcbind() {
  if (!options_.useRpcbind || registered_) return;
  // pmap_set refuses a program and version that are already mapped, so mappings left by an earlier
  // run must go first.
  pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  pmap_unset(GW_CONFIG_PROG, GW_CONFIG_VERS);
  const bool core =
      pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, ports_.core);
  const bool config =
      pmap_set(GW_CONFIG_PROG, GW_CONFIG_VERS, IPPROTO_TCP, ports_.config);
  if (!core || !config)
    std::fprintf(stderr, "gateway-sim: rpcbind registration failed\n");
  // Set even when a pmap_set failed, so unregisterRpcbind still removes whichever mapping was
  // made.
  registered_ = true;
}

void Server::unregisterRpcbind() {
  if (!registered_) return;
  pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  pmap_unset(GW_CONFIG_PROG, GW_CONFIG_VERS);
  registered_ = false;
}

}  // namespace gw::sim
