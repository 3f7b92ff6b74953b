// A LAN-to-GPIB gateway in the test's own process, for what the simulated
// unit does not do yet, or never does on purpose: devices at "inst0" and
// "gpib0,N" that echo what they are sent, stay silent or take a write
// slowly; device locks with lock time-outs; service requests over the
// interrupt channel it is told to call, in any number; an abort channel
// that works, refuses connections or never answers; the bus commands of
// "gpib0".  Its portmapper, core and abort channels listen on loopback;
// one thread serves them all.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace gw::test {

class FakeGateway {
 public:
  enum class Abort { Works, Refuses, Silent };
  struct Setup {
    Abort abort = Abort::Works;
    // Devices whose reads are never answered but by their I/O time-out or
    // an abort, and whose writes the same.
    std::set<std::string> silentReads;
    std::set<std::string> silentWrites;
    // Every core call but create_link goes unanswered, whatever its
    // time-outs say.
    bool mute = false;
    // Primary addresses that listen on the bus.
    std::set<int> listeners;
    // The address the core channel listens on (127.0.0.1 unless set).
    std::string address = "127.0.0.1";
  };

  explicit FakeGateway(Setup setup);
  FakeGateway() : FakeGateway(Setup{}) {}
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  std::uint16_t portmapPort() const { return portmapPort_; }

  // Sends `count` DEVICE_INTR_SRQ calls for each link of `device` that
  // enabled service requests, as fast as the interrupt channel takes
  // them; the calls sent, 0 without a channel.
  std::size_t fireSrq(const std::string& device, std::size_t count);
  // Where create_intr_chan told the unit to call (port 0 before).
  sockaddr_in interruptTarget() const;
  bool interruptChannelOpen() const;

  // What the unit saw: calls by procedure name ("device_lock" counts the
  // locks granted, "aborted_io" the reads and writes an abort ended).
  int calls(const std::string& proc) const;
  int openLinks() const;
  // Calls held unanswered: silent I/O and lock waits.
  int waiting() const;
  // The commands sent to the bus with ATN, in order.
  std::vector<std::uint8_t> busCommands() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t portmapPort_ = 0;
};

}  // namespace gw::test
