// For tests that speak the wire by hand: XDR words in network order,
// sending without reading anything back, and a port that refuses.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace gw::test {

using Bytes = std::vector<char>;

void putWord(Bytes& out, std::uint32_t w);
Bytes words(std::initializer_list<std::uint32_t> list);
// The word at byte `at`, 0 when `in` ends before it does.
std::uint32_t wordAt(const Bytes& in, std::size_t at);

// Sends as much of `bytes` as the peer takes within `limit` on the
// connected socket `fd`, reading nothing back; the count of bytes sent.
std::size_t sendUnread(int fd, const Bytes& bytes,
                       std::chrono::milliseconds limit);

// A loopback TCP port that is bound but not listening, so it refuses
// connections, and no one else can take it while the object lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  // 0 when no port could be bound.
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace gw::test
