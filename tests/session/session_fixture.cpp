/*
 * Gives a test one fake unit, one context pointed at it, and helpers that open links and exchange
 * messages on them. A test calls start before open, because start makes the context and sets the
 * unit's portmapper port and the time-outs on it. TearDown goes the other way, context first and
 * unit last.
 */
#include "tests/session/session_fixture.h"

namespace gw::test {

void OnFakeGateway::start(FakeGateway::Setup setup) {
  unit_ = std::make_unique<FakeGateway>(std::move(setup));
  // A failed ASSERT in here ends start, not the test that called it.
  ASSERT_NE(unit_->portmapPort(), 0);
  ASSERT_EQ(vxi11_context_new(&context_), VXI11_OK);
  ASSERT_EQ(vxi11_context_set(context_, VXI11_CONTEXT_PORTMAPPER_PORT,
                              unit_->portmapPort()),
            VXI11_OK);
  ASSERT_EQ(vxi11_context_set(context_, VXI11_CONTEXT_IO_TIMEOUT_MS, kIoMs),
            VXI11_OK);
  ASSERT_EQ(
      vxi11_context_set(context_, VXI11_CONTEXT_CONNECT_TIMEOUT_MS, kConnectMs),
      VXI11_OK);
}

void OnFakeGateway::TearDown() {
  // Frees every link the test left open.
  if (context_ != nullptr) {
    EXPECT_EQ(vxi11_context_free(context_), VXI11_OK);
  }
  context_ = nullptr;
  // The unit goes last because freeing the context sends a destroy_link for each link still open.
  unit_.reset();
}

std::string OnFakeGateway::resource(const std::string& device) {
  return "TCPIP::127.0.0.1::" + device + "::INSTR";
}

vxi11_link* OnFakeGateway::open(const std::string& device, int flags) {
  vxi11_link* link = nullptr;
  const int status =
      vxi11_link_open(context_, resource(device).c_str(), flags, &link);
  EXPECT_EQ(status, VXI11_OK) << device << ": " << vxi11_status_text(status);
  return link;
}

int OnFakeGateway::exchange(vxi11_link* link, const std::string& message,
                            std::string& reply) {
  reply.clear();
  char buffer[256];
  int32_t count = 0;
  const int status = vxi11_link_query(link, message.c_str(), buffer,
                                      sizeof buffer, &count, nullptr);
  reply.assign(buffer, static_cast<std::size_t>(count));
  return status;
}

}  // namespace gw::test
