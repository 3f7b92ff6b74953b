// An update record in memory: keeps what the program wrote, in order, and
// fails every write while `failing` is set (or from the write numbered
// `failFrom` on).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/update_record.h"

namespace gw::test {

class FakeRecord : public gw::core::UpdateRecord {
 public:
  bool began(const std::string& address, const std::string& identity,
             const std::string& serial, std::string& id) override {
    if (!write()) return false;
    id = "u" + std::to_string(++updates);
    gw::core::CapturedUnit unit;
    unit.address = address;
    unit.identity = identity;
    unit.serial = serial;
    byId[id] = captured.size();
    captured.push_back(unit);
    log.push_back("began " + id);
    return true;
  }
  bool lock(const std::string& id, std::int16_t lock) override {
    if (!write()) return false;
    unitOf(id).lock = lock;
    log.push_back("lock " + id + " " + std::to_string(lock));
    return true;
  }
  bool lockChange(const std::string& id, gw::core::LockChange change) override {
    if (!write()) return false;
    log.push_back(
        "lock-change " + id + " " +
        (change == gw::core::LockChange::Cleared ? "cleared" : "set again"));
    return true;
  }
  bool userIdentity(const std::string& id,
                    const std::optional<std::string>& text) override {
    if (!write()) return false;
    unitOf(id).userIdentity = text;
    log.push_back("user-identity " + id);
    return true;
  }
  bool mac(const std::string& id, const std::string& mac) override {
    if (!write()) return false;
    unitOf(id).mac = mac;
    log.push_back("mac " + id + " " + mac);
    return true;
  }
  bool stage(const std::string& id, gw::core::UpdateStage stage) override {
    if (!write()) return false;
    log.push_back("stage " + id + " " +
                  std::string(gw::core::stageName(stage)));
    return true;
  }
  bool failure(const std::string& id, const std::string& text) override {
    if (!write()) return false;
    log.push_back("failure " + id + " " + text);
    return true;
  }
  gw::core::RecordedUpdates unfinished() override {
    ++unfinishedReads;
    return {held, trouble};
  }
  std::optional<std::string> lockLeftClearedBy(
      const std::string& serial, const std::string& mac,
      const std::string& thisRun) override {
    const auto it = lockLeftBy.find(serial + "|" + mac);
    if (it == lockLeftBy.end() || it->second == thisRun) return std::nullopt;
    return it->second;
  }
  std::string lastError() const override { return error; }
  std::string where() const override { return "/state/gateway-update"; }

  // What unfinished() gives: updates of earlier runs, and what of the
  // record could not be read.
  std::vector<gw::core::UnfinishedUpdate> held;
  std::string trouble;
  int unfinishedReads = 0;
  // "serial|mac" of units whose lock an earlier run left cleared, and the
  // update that did.
  std::map<std::string, std::string> lockLeftBy;
  bool failing = false;
  // Writes counted from 1; this one and every later one fail.
  int failFrom = 0;
  int writes = 0;
  std::string error = "No space left on device";
  int updates = 0;
  // What each update captured, as far as it was written.
  std::vector<gw::core::CapturedUnit> captured;
  std::map<std::string, std::size_t> byId;
  // "began u1", "lock u1 1", "lock-change u1 cleared", "user-identity u1",
  // "mac u1 0A:1B:2C", "stage u1 flash started", "failure u1 <text>"
  std::vector<std::string> log;

 private:
  bool write() {
    ++writes;
    return !failing && (failFrom == 0 || writes < failFrom);
  }
  gw::core::CapturedUnit& unitOf(const std::string& id) {
    static gw::core::CapturedUnit none;
    const auto it = byId.find(id);
    return it == byId.end() ? none : captured[it->second];
  }
};

}  // namespace gw::test
