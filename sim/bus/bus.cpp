/*
 * Keeps the addressing state of a simulated GPIB bus and turns command bytes into calls on its
 * instruments. Address bytes go through listen() and talk(), which fill listeners_, talker_ and
 * the gateway's own two flags. SDC, GET and GTL then act on whoever is in listeners_ at that
 * moment, so the listen addresses have to come first. last_ and lastPrimary_ carry a primary
 * address over from one command() call to the next, until another primary, UNL, UNT or an
 * interface clear replaces or ends it.
 */
#include "sim/bus/bus.h"

namespace gw::sim::bus {
namespace {

// Multiline messages (IEEE 488.1): universal and addressed commands.
constexpr unsigned char kGtl = 0x01;
constexpr unsigned char kSdc = 0x04;
constexpr unsigned char kGet = 0x08;
constexpr unsigned char kLlo = 0x11;
constexpr unsigned char kDcl = 0x14;
constexpr unsigned char kListenBase = 0x20;  // + primary; 0x3F: UNL
constexpr unsigned char kUnl = 0x3F;
constexpr unsigned char kTalkBase = 0x40;  // + primary; 0x5F: UNT
constexpr unsigned char kUnt = 0x5F;
constexpr unsigned char kSecondaryBase = 0x60;  // + secondary; 0x7F none

}  // namespace

Bus::Bus(const std::vector<InstrumentConfig>& instruments, int address)
    : address_(address) {
  // emplace() keeps the first of two instruments with the same address and drops the second
  // silently; busConflict() reports such a pair.
  for (const InstrumentConfig& c : instruments)
    instruments_.emplace(c.address, Instrument(c));
}

Instrument* Bus::at(const Address& address) {
  const auto it = instruments_.find(address);
  return it == instruments_.end() ? nullptr : &it->second;
}

bool Bus::srq() const {
  for (const auto& [address, instrument] : instruments_)
    if (instrument.requestingService()) return true;
  return false;
}

void Bus::listen(int primary, int secondary) {
  if (secondary < 0 && primary == address_) {
    selfListener_ = true;
    return;
  }
  // An instrument without a secondary address listens to its primary
  // alone; one with a secondary address only once that follows.
  const Address a{primary, secondary};
  if (at(a) != nullptr) {
    listeners_.insert(a);
    // Remote is set only at the moment of addressing: raising REN later leaves a current listener
    // local until it is addressed again.
    if (ren_) at(a)->setRemote(true);
  }
}

void Bus::talk(int primary, int secondary) {
  // One talker at a time: a new talk address untalks the last.
  if (secondary < 0) untalk();
  if (secondary < 0 && primary == address_) {
    selfTalker_ = true;
    return;
  }
  const Address a{primary, secondary};
  if (at(a) != nullptr) {
    untalk();
    talker_ = a;
  }
}

void Bus::command(std::string_view bytes) {
  for (const char raw : bytes) {
    // The eighth bit is parity, if anything.
    const unsigned char c = static_cast<unsigned char>(raw) & 0x7F;
    if (c == kUnl) {
      unlisten();
      last_ = Last::None;
    } else if (c == kUnt) {
      untalk();
      last_ = Last::None;
    } else if (c >= kListenBase && c < kUnl) {
      // The range stops below UNL, so primaries come out as 0..30: 0x36 is 0x20 + 22, listen
      // address 22.
      lastPrimary_ = c - kListenBase;
      last_ = Last::Listen;
      listen(lastPrimary_, -1);
    } else if (c >= kTalkBase && c < kUnt) {
      lastPrimary_ = c - kTalkBase;
      last_ = Last::Talk;
      talk(lastPrimary_, -1);
    } else if (c >= kSecondaryBase && c < 0x7F) {
      const int secondary = c - kSecondaryBase;
      // last_ stays set, so several secondaries can extend one primary: 0x25 0x62 0x63 makes 5,2
      // and then 5,3 listen. After UNL or UNT a secondary has nothing to extend and is ignored.
      if (last_ == Last::Listen) listen(lastPrimary_, secondary);
      if (last_ == Last::Talk) talk(lastPrimary_, secondary);
    } else if (c == kGtl) {
      forListeners([](Instrument& i) { i.setRemote(false); });
    } else if (c == kSdc) {
      forListeners([](Instrument& i) { i.clear(); });
    } else if (c == kGet) {
      forListeners([](Instrument& i) { i.trigger(); });
    } else if (c == kLlo) {
      // Reaches every instrument, addressed or not; while REN is false this clears lockout instead
      // of setting it.
      for (auto& [a, i] : instruments_) i.setLockout(ren_);
    } else if (c == kDcl) {
      for (auto& [a, i] : instruments_) i.clear();
    }
  }
}

void Bus::addressListener(const Address& to) {
  unlisten();
  untalk();
  // Set after untalk(), which would reset it.
  selfTalker_ = true;
  listen(to.primary, to.secondary);
}

void Bus::addressTalker(const Address& from) {
  unlisten();
  selfListener_ = true;
  talk(from.primary, from.secondary);
}

std::optional<int> Bus::status(int item) const {
  switch (item) {
    case kStatusRen:
      return ren_ ? 1 : 0;
    case kStatusSrq:
      return srq() ? 1 : 0;
    case kStatusNdac:
      // An addressed listener holds NDAC until it has taken a byte.
      return listeners_.empty() ? 0 : 1;
    case kStatusSystemController:
      return 1;
    case kStatusControllerInCharge:
      return inCharge_ ? 1 : 0;
    case kStatusTalker:
      return selfTalker_ ? 1 : 0;
    case kStatusListener:
      return selfListener_ ? 1 : 0;
    case kStatusBusAddress:
      return address_;
    default:
      return std::nullopt;
  }
}

void Bus::setRen(bool on) {
  ren_ = on;
  if (on) return;
  for (auto& [a, i] : instruments_) {
    i.setRemote(false);
    i.setLockout(false);
  }
}

bool Bus::passControl(int to) {
  for (const auto& [a, i] : instruments_) {
    // The primary alone decides, so passing control to 5 succeeds when only 5,2 is there.
    if (a.primary != to) continue;
    // Within this class only interfaceClear() takes control back.
    inCharge_ = false;
    return true;
  }
  return false;
}

bool Bus::setAddress(int address) {
  if (address < 0 || address > kMaxAddress) return false;
  // A primary used only with a secondary is refused too, because listen() and talk() take a bare
  // primary equal to address_ as the gateway itself.
  for (const auto& [a, i] : instruments_)
    if (a.primary == address) return false;
  address_ = address;
  return true;
}

void Bus::interfaceClear() {
  unlisten();
  untalk();
  last_ = Last::None;
  inCharge_ = true;
}

void Bus::controllerRestart() {
  // The drop is what sends the instruments to local and ends lockout; raising REN again does not
  // make them remote until they are next addressed to listen.
  setRen(false);
  setRen(true);
  atn_ = false;
  interfaceClear();
}

std::vector<Address> Bus::takeServiceRequests() {
  std::vector<Address> raised;
  // Asking an instrument also resets its flag, so a request is reported once; the map's order
  // gives the address order, 5 before 5,2.
  for (auto& [a, i] : instruments_)
    if (i.takeServiceRequest()) raised.push_back(a);
  return raised;
}

}  // namespace gw::sim::bus
