// The client's end of an interrupt channel, as a test holds it: a loopback
// listener that takes the unit's connection and decodes the
// DEVICE_INTR_SRQ calls that arrive on it, without answering them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vxi11/proto/record_stream.h"

namespace gw::test {

struct SrqCall {
  std::uint32_t program = 0, version = 0, procedure = 0;
  std::string handle;
  bool decoded = false;  // its arguments decoded as Device_SrqParms
};

class IntrServer {
 public:
  // `receiveBuffer`: the socket's receive buffer in bytes (0: the
  // system's), small to make the unit keep what the client does not read.
  explicit IntrServer(int receiveBuffer = 0);
  ~IntrServer();
  IntrServer(const IntrServer&) = delete;
  IntrServer& operator=(const IntrServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Reads what arrived until `count` calls are in, the unit closes the
  // channel, or `limit` passes; false unless `count` calls are in.
  bool waitForCalls(std::size_t count, std::chrono::milliseconds limit);
  // Whether the unit has closed the channel, looking for up to `limit`.
  bool waitForClose(std::chrono::milliseconds limit);
  const std::vector<SrqCall>& calls() const { return calls_; }
  bool connected() const { return connection_ >= 0; }
  // Where the unit's connection came from (IPv4, most significant byte
  // first); 0 before it came.
  std::uint32_t peerAddress() const { return peerAddress_; }

 private:
  // One round of reading, up to `ms`; false once the channel has ended.
  bool pump(int ms);

  int listener_ = -1;
  int connection_ = -1;
  bool closed_ = false;
  std::uint16_t port_ = 0;
  std::uint32_t peerAddress_ = 0;
  vxi11::proto::RecordReader records_;
  std::vector<SrqCall> calls_;
};

}  // namespace gw::test
