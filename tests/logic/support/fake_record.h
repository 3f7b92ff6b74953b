// An update record in memory: keeps what the program wrote, in order, and
// fails every write while `failing` is set.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/update_record.h"

namespace gw::test {

class FakeRecord : public gw::core::UpdateRecord {
 public:
  bool began(const gw::core::CapturedUnit& unit, std::string& id) override {
    if (failing) return false;
    id = "u" + std::to_string(++updates);
    captured.push_back(unit);
    log.push_back("began " + id);
    return true;
  }
  bool stage(const std::string& id, gw::core::UpdateStage stage) override {
    if (failing) return false;
    log.push_back("stage " + id + " " +
                  std::string(gw::core::stageName(stage)));
    return true;
  }
  bool failure(const std::string& id, const std::string& text) override {
    if (failing) return false;
    log.push_back("failure " + id + " " + text);
    return true;
  }
  std::vector<gw::core::UnfinishedUpdate> unfinished() override {
    ++unfinishedReads;
    return held;
  }
  bool lockLeftCleared(const std::string& identity,
                       const std::string& mac) override {
    return lockLeftBy.count(identity + "|" + mac) > 0;
  }
  std::string lastError() const override { return error; }

  // What unfinished() gives: updates of earlier runs.
  std::vector<gw::core::UnfinishedUpdate> held;
  int unfinishedReads = 0;
  // "identity|mac" of units whose lock an earlier run left cleared.
  std::set<std::string> lockLeftBy;
  bool failing = false;
  std::string error = "No space left on device";
  int updates = 0;
  std::vector<gw::core::CapturedUnit> captured;
  // "began u1", "stage u1 flash started", "failure u1 <text>"
  std::vector<std::string> log;
};

}  // namespace gw::test
