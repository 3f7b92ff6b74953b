// The core channel's links: what each reaches (the gateway's own device,
// the bus interface or one instrument), whose connection made it, its
// message being written, its lock and its service request handle.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "sim/bus/instrument.h"

namespace gw::sim::services {

struct Target {
  enum class Kind {
    Gateway,     // "inst0": the unit's own commands
    Interface,   // "gpib0": the bus itself
    Instrument,  // "gpib0,N[,M]"
  };
  Kind kind = Kind::Gateway;
  bus::Address address;  // an instrument's

  bool operator==(const Target&) const = default;
};

// What a device name links to: a target, or the VXI-11 error for a name
// that is no address (21) or an address where nothing answers (3).
struct Resolved {
  std::optional<Target> target;
  int error = 0;
};
Resolved resolveDevice(const std::string& device,
                       const std::string& interfaceName,
                       const std::map<bus::Address, bus::Instrument>& bus);

struct Link {
  std::uint64_t connection = 0;
  std::string device;  // as the client named it
  Target target;
  std::string incoming;  // written so far, waiting for END
  // The gateway's own device: the reply to its last query.
  std::string reply;
  std::size_t replyPos = 0;
  bool hasReply = false;
  bool locked = false;
  bool srqEnabled = false;
  std::string srqHandle;
};

class LinkTable {
 public:
  static constexpr int kDefaultMaxLinks = 64;

  explicit LinkTable(int maxLinks = kDefaultMaxLinks) : max_(maxLinks) {}

  // A new link, or nothing when there are as many as it holds already.
  std::optional<int> add(std::uint64_t connection, std::string device,
                         Target target);
  void erase(int lid) { links_.erase(lid); }
  Link* find(int lid);
  // The link `lid` when `connection` made it; nothing for any other
  // connection, whatever id it names.
  Link* own(int lid, std::uint64_t connection);
  // Every link of a closed connection ends with it; whether one held a
  // lock.
  bool eraseConnection(std::uint64_t connection);
  void clear() { links_.clear(); }
  int size() const { return static_cast<int>(links_.size()); }
  const std::map<int, Link>& all() const { return links_; }
  bool full() const { return size() >= max_; }

  // Whether a link other than `lid` (-1: any) holds a lock that keeps
  // `target` from it: a lock on the same instrument, or on the bus
  // interface, which locks every instrument; a link to the interface is
  // kept from the bus by a lock on any of them.
  bool lockedAgainst(const Target& target, int lid) const;

 private:
  std::map<int, Link> links_;
  int next_ = 0;
  int max_;
};

}  // namespace gw::sim::services
