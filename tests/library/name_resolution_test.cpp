// vxi11_create_link with a host name, against name servers of the test's own:
// the test runs inside mount and network namespaces (name_resolution.sh) whose
// /etc/hosts, /etc/nsswitch.conf and /etc/resolv.conf point at a name
// server on this namespace's loopback, so the host's own resolver is never
// asked.  A name server that never answers must not hold the call past its
// bound.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/library/unit_fixture.h"
#include "tests/support/counts.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;

// A name server on 127.0.0.1:53 that answers "no such name" for names that
// begin with "unknown" and stays silent for every other; it counts what
// it was asked.
class FakeNameServer {
 public:
  FakeNameServer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    if (bound_) thread_ = std::thread([this] { serve(); });
  }
  ~FakeNameServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  bool bound() const { return bound_; }
  int questions() const { return questions_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      unsigned char query[512];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = recvfrom(fd_, query, sizeof query, 0,
                                 reinterpret_cast<sockaddr*>(&from), &size);
      // A header of 12 bytes, then the first label: its length, its text.
      if (n < 13) continue;
      ++questions_;
      const std::string label(reinterpret_cast<const char*>(query) + 13,
                              std::min<std::size_t>(query[12], n - 13));
      if (label != "unknown") continue;
      // The question back as a reply: QR set, recursion available, NXDOMAIN.
      query[2] |= 0x80;
      query[3] = 0x80 | 3;
      sendto(fd_, query, static_cast<std::size_t>(n), 0,
             reinterpret_cast<sockaddr*>(&from), size);
    }
  }

  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> questions_{0};
  std::thread thread_;
};

struct NameCase {
  const char* name;
  const char* host;
  int status;
  bool asksTheNameServer;
};
void PrintTo(const NameCase& row, std::ostream* out) { *out << row.name; }

class NameResolution : public OnSimUnit,
                       public ::testing::WithParamInterface<NameCase> {
 protected:
  void SetUp() override {
    if (std::getenv("GW_RESOLVER_NAMESPACE") == nullptr)
      GTEST_SKIP() << "runs only inside name_resolution.sh's namespaces";
    OnSimUnit::SetUp();
  }
};

TEST_P(NameResolution, EndsWithinTheBoundWithItsOwnStatus) {
  FakeNameServer dns;
  ASSERT_TRUE(dns.bound());
  const NameCase& c = GetParam();
  const std::chrono::milliseconds bound(kConnectTimeoutMs + kIoTimeoutMs +
                                        VXI11_CALL_MARGIN_MS);
  std::int32_t link = 0;
  const auto start = Clock::now();
  EXPECT_EQ(vxi11_create_link(c.host, 0, 0, 0, &link), c.status);
  expectWithinBound(Clock::now() - start, bound,
                    std::string("vxi11_create_link(\"") + c.host + "\")");
  EXPECT_EQ(dns.questions() > 0, c.asksTheNameServer) << dns.questions();
  if (c.status == VXI11_OK) {
    EXPECT_EQ(query(link, "DIAG:IDN?"), kIdentity);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameResolution,
    ::testing::Values(
        NameCase{"DottedAddress", "127.0.0.1", VXI11_OK, false},
        NameCase{"NameInTheHostsFile", "unit.test", VXI11_OK, false},
        NameCase{"UnknownName", "unknown.test", VXI11_E_HOST, true},
        // Five seconds a try, two tries: 10 s before the look-up had the
        // call's deadline.
        NameCase{"NameServerThatNeverAnswers", "silent.test", VXI11_E_HOST,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
