// The GPIB bus behind the gateway: its instruments, its lines (REN, ATN,
// SRQ, IFC), who is addressed to talk and listen, and the gateway on it as
// system controller, in charge until it passes control.  Command bytes
// sent with ATN reach the instruments as they would on a bus.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bus/instrument.h"

namespace gw::sim::bus {

// Bus status items (device_docmd 0x020001).
enum BusStatusItem {
  kStatusRen = 1,
  kStatusSrq = 2,
  kStatusNdac = 3,
  kStatusSystemController = 4,
  kStatusControllerInCharge = 5,
  kStatusTalker = 6,
  kStatusListener = 7,
  kStatusBusAddress = 8,
};

class Bus {
 public:
  // `address`: the gateway's own primary address.
  explicit Bus(const std::vector<InstrumentConfig>& instruments = {},
               int address = 0);

  Instrument* at(const Address& address);
  const std::map<Address, Instrument>& instruments() const {
    return instruments_;
  }

  int address() const { return address_; }
  bool ren() const { return ren_; }
  bool atn() const { return atn_; }
  bool inCharge() const { return inCharge_; }
  bool srq() const;
  const std::set<Address>& listeners() const { return listeners_; }
  std::optional<Address> talker() const { return talker_; }
  bool gatewayListens() const { return selfListener_; }
  bool gatewayTalks() const { return selfTalker_; }

  // Command bytes with ATN true, each as a bus takes it: addresses, UNL,
  // UNT, GTL, SDC, GET, LLO, DCL (others are taken and do nothing).
  void command(std::string_view bytes);
  // What a transfer to or from one instrument sends first: the gateway
  // talks and `to` listens, or `from` talks and the gateway listens.
  void addressListener(const Address& to);
  void addressTalker(const Address& from);

  // A bus status item's value; nothing for an unknown item.
  std::optional<int> status(int item) const;
  void setAtn(bool on) { atn_ = on; }
  // REN false sends every instrument to local and ends local lockout.
  void setRen(bool on);
  // Control passes to the instrument at `to`; false when none is there.
  bool passControl(int to);
  // The gateway's own address; false when it is no address or an
  // instrument's.
  bool setAddress(int address);
  // Interface clear: nobody is addressed, and the gateway, the system
  // controller, is in charge again.
  void interfaceClear();

  // The gateway starts again (a reboot): REN drops, sending every
  // instrument to local, and comes back; an interface clear.  The
  // instruments themselves run on.
  void controllerRestart();

  // The instruments that raised a service request since the last call, in
  // address order.
  std::vector<Address> takeServiceRequests();

 private:
  void unlisten() {
    listeners_.clear();
    selfListener_ = false;
  }
  void untalk() {
    talker_.reset();
    selfTalker_ = false;
  }
  void listen(int primary, int secondary);
  void talk(int primary, int secondary);
  // Each instrument addressed to listen.
  template <typename F>
  void forListeners(F&& f) {
    for (const Address& a : listeners_)
      if (Instrument* i = at(a)) f(*i);
  }

  std::map<Address, Instrument> instruments_;
  int address_;
  bool ren_ = true;  // the system controller asserts it from power-on
  bool atn_ = false;
  bool inCharge_ = true;
  std::set<Address> listeners_;
  std::optional<Address> talker_;
  bool selfListener_ = false, selfTalker_ = false;
  // The last primary address sent, which a secondary address extends.
  enum class Last { None, Listen, Talk } last_ = Last::None;
  int lastPrimary_ = 0;
};

}  // namespace gw::sim::bus
