// The session API's tests: a context of the test's own pointed at a fake
// gateway (tests/support/fake_gateway.h) on loopback, short time-outs, and
// the links a test opens closed at its end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_gateway.h"
#include "vxi11/vxi11_session.h"

namespace gw::test {

using Clock = std::chrono::steady_clock;

class OnFakeGateway : public ::testing::Test {
 public:
  static constexpr int kIoMs = 500;
  static constexpr int kConnectMs = 1000;

 protected:
  void TearDown() override;

  // Starts the unit and a context on it; fails the test if it cannot.
  void start(FakeGateway::Setup setup = {});
  // "TCPIP::127.0.0.1::<device>::INSTR"
  static std::string resource(const std::string& device);
  // A link to `device`, closed at the end of the test.
  vxi11_link* open(const std::string& device, int flags = 0);
  // Writes `message` with END and reads the reply into text.
  int exchange(vxi11_link* link, const std::string& message,
               std::string& reply);

  std::unique_ptr<FakeGateway> unit_;
  vxi11_context* context_ = nullptr;
};

}  // namespace gw::test
