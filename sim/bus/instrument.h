// One instrument on the GPIB bus behind the gateway: its identity, its
// messages and its IEEE 488.2 status (event status register and its
// enable, service request enable, status byte, service requests).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gw::sim::bus {

inline constexpr int kMaxAddress = 30;

// A bus address: primary 0..30 and, for extended addressing, a secondary
// 0..30.
struct Address {
  int primary = 0;
  int secondary = -1;  // none

  auto operator<=>(const Address&) const = default;
  bool valid() const {
    return primary >= 0 && primary <= kMaxAddress && secondary >= -1 &&
           secondary <= kMaxAddress;
  }
  // "22" or "5,2", as a link's device names it after "gpib0,".
  std::string text() const;
};

struct InstrumentConfig {
  Address address;
  std::string identity;  // what *IDN? answers
  int slowMs = 0;        // a read is answered this long after it asks
  bool silent = false;   // a read is never answered
  std::string reading = "+1.000000E+00";  // what MEAS? answers
};

// Status byte bits.
inline constexpr std::uint8_t kMav = 0x10;  // a response waits
inline constexpr std::uint8_t kEsb = 0x20;  // an enabled standard event
inline constexpr std::uint8_t kRqs = 0x40;  // RQS to a serial poll, MSS else
// Standard event status register bits.
inline constexpr std::uint8_t kOpc = 0x01;  // operation complete
inline constexpr std::uint8_t kQye = 0x04;  // query error
inline constexpr std::uint8_t kCme = 0x20;  // command error

class Instrument {
 public:
  explicit Instrument(InstrumentConfig config) : config_(std::move(config)) {}
  const InstrumentConfig& config() const { return config_; }

  // One whole program message as it arrived (up to END): commands and
  // queries separated by ';', ending in a line feed or not.
  void receive(std::string_view message);
  // The response waiting to be read (MAV), and how much of it is read.
  bool hasResponse() const { return !output_.empty(); }
  std::string& output() { return output_; }
  std::size_t& outputRead() { return outputRead_; }
  // The response has been read to its end.
  void responseRead();

  // The status byte with MSS in bit 6, as *STB? reads it.
  std::uint8_t statusByte() const;
  // A serial poll: the status byte with RQS in bit 6, which it clears.
  std::uint8_t serialPoll();
  // Group execute trigger, or *TRG.
  void trigger();
  // Selected or universal device clear: its input and output are dropped;
  // its status registers stay.
  void clear();
  // Listening with REN true: remote; go to local; local lockout.
  void setRemote(bool remote);
  void setLockout(bool lockout) { lockout_ = lockout; }
  bool remote() const { return remote_; }
  bool lockout() const { return lockout_; }
  int triggers() const { return triggers_; }
  std::uint8_t eventStatus() const { return esr_; }
  std::uint8_t eventEnable() const { return ese_; }
  std::uint8_t serviceEnable() const { return sre_; }
  // Asserting SRQ: it requested service and no serial poll took it yet.
  bool requestingService() const { return rqs_; }
  // True once for each service request it raised.
  bool takeServiceRequest();

 private:
  void command(std::string_view unit, std::string& response);
  // After any change of status: a summary that becomes true requests
  // service.
  void statusChanged();
  std::uint8_t summary() const;

  InstrumentConfig config_;
  std::string output_;
  std::size_t outputRead_ = 0;
  std::uint8_t esr_ = 0, ese_ = 0, sre_ = 0;
  bool rqs_ = false;
  bool lastSummary_ = false;
  bool raised_ = false;
  bool remote_ = false, lockout_ = false;
  int triggers_ = 0;
};

}  // namespace gw::sim::bus
