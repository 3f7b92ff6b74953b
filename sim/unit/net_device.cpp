/*
 * Takes a network interface up or down, and sets its hardware address, through ioctls on a
 * short-lived socket. withRequest() does the shared work; each public function passes it a plain
 * function pointer, so the MAC travels through arg.
 */
#include "sim/unit/net_device.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vxi11/proto/unique_fd.h"

namespace gw::sim::unit {
namespace {

bool withRequest(const std::string& device, std::string& error,
                 bool (*apply)(int fd, ifreq& request, const void* arg),
                 const void* arg) {
  // The name needs room for a terminating null, which the zeroed request supplies.
  if (device.empty() || device.size() >= IFNAMSIZ) {
    error = "bad interface name";
    return false;
  }
  const vxi11::proto::UniqueFd fd(
      ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  std::memcpy(request.ifr_name, device.data(), device.size());
  if (!fd || !apply(fd.get(), request, arg)) {
    error = device + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool setUp(int fd, ifreq& request, bool up) {
  // Reads the current flags first, so that only IFF_UP changes.
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) return false;
  if (up)
    request.ifr_flags |= IFF_UP;
  else
    request.ifr_flags &= ~IFF_UP;
  return ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
}

}  // namespace

bool netDeviceDown(const std::string& device, std::string& error) {
  return withRequest(
      device, error,
      [](int fd, ifreq& request, const void*) {
        return setUp(fd, request, false);
      },
      nullptr);
}

bool netDeviceUp(const std::string& device, const MacBytes& mac,
                 std::string& error) {
  return withRequest(
      device, error,
      [](int fd, ifreq& request, const void* arg) {
        const auto& bytes = *static_cast<const MacBytes*>(arg);
        // Down first, because many drivers refuse a new address while the interface is up.
        if (!setUp(fd, request, false)) return false;
        request.ifr_hwaddr.sa_family = ARPHRD_ETHER;
        // The prefix and MAC bytes 0A 1B 2C give 02:52:46:0A:1B:2C. The address shares a union
        // with the flags, which setUp() therefore reads afresh.
        std::memcpy(request.ifr_hwaddr.sa_data, kEtherPrefix, 3);
        std::memcpy(request.ifr_hwaddr.sa_data + 3, bytes.data(), 3);
        return ::ioctl(fd, SIOCSIFHWADDR, &request) == 0 &&
               setUp(fd, request, true);
      },
      &mac);
}

}  // namespace gw::sim::unit
