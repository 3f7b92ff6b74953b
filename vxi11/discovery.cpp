#include "vxi11/discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "vxi11/proto/deadline.h"
#include "vxi11/proto/rpc/portmap.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/proto/unique_fd.h"
#include "vxi11/proto/wire_enum.h"
#include "vxi11/proto/xdr_proc.h"
#include "vxi11/proto/xid.h"
#include "vxi11/rpc_channel.h"

namespace vxi11::discovery {
namespace {

// A reply to GETPORT is small; anything larger is not one.
constexpr std::size_t kMaxDatagram = 1024;

bool lessByNumber(in_addr a, in_addr b) {
  return ntohl(a.s_addr) < ntohl(b.s_addr);
}
bool sameAddress(in_addr a, in_addr b) { return a.s_addr == b.s_addr; }

void sortUnique(std::vector<in_addr>& list) {
  std::sort(list.begin(), list.end(), lessByNumber);
  list.erase(std::unique(list.begin(), list.end(), sameAddress), list.end());
}

}  // namespace

std::vector<in_addr> broadcastAddresses() {
  std::vector<in_addr> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK) ||
        !(i->ifa_flags & IFF_BROADCAST) || i->ifa_broadaddr == nullptr)
      continue;
    out.push_back(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr);
  }
  freeifaddrs(list);
  sortUnique(out);
  return out;
}

std::vector<std::uint8_t> encodeRequest(std::uint32_t xid) {
  pm_mapping query{DEVICE_CORE, DEVICE_CORE_VERSION, PM_IPPROTO_TCP, 0};
  const std::vector<char> call =
      rpc::encodeCall(xid, PM_PROG, PM_VERS, PM_GETPORT,
                      proto::xdrProc(xdr_pm_mapping), &query);
  return {call.begin(), call.end()};
}

bool acceptReply(const std::uint8_t* data, std::size_t size,
                 std::uint32_t xid) {
  if (data == nullptr || size == 0 || size > kMaxDatagram) return false;
  XDR xdrs;
  xdrmem_create(&xdrs, const_cast<char*>(reinterpret_cast<const char*>(data)),
                static_cast<u_int>(size), XDR_DECODE);
  u_int port = 0;
  char verifier[MAX_AUTH_BYTES];
  rpc_msg reply{};
  // Decode the verifier into our own storage, so nothing is allocated.
  reply.acpted_rply.ar_verf.oa_base = verifier;
  reply.acpted_rply.ar_results.where = reinterpret_cast<char*>(&port);
  reply.acpted_rply.ar_results.proc = proto::xdrProc(xdr_u_int);
  const bool decoded = xdr_replymsg(&xdrs, &reply);
  xdr_destroy(&xdrs);
  return decoded && reply.rm_xid == xid &&
         proto::wireValue(reply.rm_direction) == REPLY &&
         proto::wireValue(reply.rm_reply.rp_stat) == MSG_ACCEPTED &&
         proto::wireValue(reply.acpted_rply.ar_stat) == SUCCESS && port != 0 &&
         port <= 0xFFFF;
}

bool search(const std::vector<in_addr>& targets, std::uint16_t port, int waitMs,
            std::vector<in_addr>& found) {
  found.clear();
  const proto::UniqueFd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s) return false;
  const int on = 1;
  if (setsockopt(s.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    return false;
  const std::uint32_t xid = proto::randomXid();
  const std::vector<std::uint8_t> request = encodeRequest(xid);
  if (request.empty()) return false;

  const auto sendAll = [&] {
    int sent = 0;
    for (const in_addr& target : targets) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      to.sin_addr = target;
      if (sendto(s.get(), request.data(), request.size(), 0,
                 reinterpret_cast<sockaddr*>(&to),
                 sizeof to) == static_cast<ssize_t>(request.size()))
        ++sent;
    }
    return sent;
  };
  if (sendAll() == 0) return false;

  const auto deadline = proto::Clock::now() + std::chrono::milliseconds(waitMs);
  // Asked again through the window: a server that comes up (back from a
  // reboot) while it runs answers in it, rather than in the next search.
  // The replies share the xid; a server that answers twice is one server.
  auto resend = proto::Clock::now() + std::chrono::milliseconds(kResendMs);
  std::vector<std::uint8_t> datagram(kMaxDatagram + 1);
  for (;;) {
    const proto::Wait wait =
        proto::waitFor(s.get(), POLLIN, std::min(deadline, resend));
    if (wait == proto::Wait::TimedOut) {
      if (proto::Clock::now() >= deadline) break;
      sendAll();
      resend += std::chrono::milliseconds(kResendMs);
      continue;
    }
    if (wait == proto::Wait::Failed) return false;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(s.get(), datagram.data(), datagram.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    // A datagram that filled the buffer was cut: not a reply of ours.
    if (n <= 0 || static_cast<std::size_t>(n) > kMaxDatagram) continue;
    if (from.sin_family == AF_INET &&
        acceptReply(datagram.data(), static_cast<std::size_t>(n), xid))
      found.push_back(from.sin_addr);
  }
  sortUnique(found);
  return true;
}

bool probe(in_addr target, std::uint16_t port, int waitMs) {
  const proto::UniqueFd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr = target;
  // Connected, so that only the target's datagrams arrive, and its host's
  // refusal shows as an error on this socket instead of nowhere.
  if (connect(s.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    return false;
  const std::uint32_t xid = proto::randomXid();
  const std::vector<std::uint8_t> request = encodeRequest(xid);
  if (request.empty()) return false;

  const auto deadline =
      proto::Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  std::vector<std::uint8_t> datagram(kMaxDatagram + 1);
  while (proto::Clock::now() < deadline) {
    // Unanswered requests share one xid: a late answer to any of them says
    // the server is back as well as the newest would.
    (void)send(s.get(), request.data(), request.size(), MSG_NOSIGNAL);
    const auto resend =
        std::min(deadline, proto::Clock::now() +
                               std::chrono::milliseconds(kProbeResendMs));
    for (;;) {
      const proto::Wait wait = proto::waitFor(s.get(), POLLIN, resend);
      if (wait != proto::Wait::Ready) break;
      const ssize_t n = recv(s.get(), datagram.data(), datagram.size(), 0);
      if (n < 0) {
        // The host refused the last request (nobody on the port yet): wait
        // out the pause before sending again rather than flood it.
        if (errno == ECONNREFUSED || errno == EHOSTUNREACH ||
            errno == ENETUNREACH)
          (void)proto::waitFor(-1, 0, resend);
        break;
      }
      if (static_cast<std::size_t>(n) <= kMaxDatagram &&
          acceptReply(datagram.data(), static_cast<std::size_t>(n), xid))
        return true;
    }
  }
  return false;
}

std::string dotted(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace vxi11::discovery
