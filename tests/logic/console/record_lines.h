// Update records as text, for the history and restore tests: an update's
// lines as the record writes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record/history.h"
#include "record/record_format.h"
#include "record/record_reader.h"
#include "tests/logic/console/console_rig.h"

namespace gw::test {

struct RecordedLines {
  std::string id = "20261216-101530-4242";
  std::string identity = kUnitIdn;
  std::string serial = "1234567";
  std::string mac = "0A:1B:2C";
  std::optional<std::string> user = std::string("Bench 7 gateway");
  std::string lock = "1";
  std::vector<std::string> stages;
  std::vector<std::string> failures;
  bool withLock = true;
  // "cleared", "set again", in order, after the captured values.
  std::vector<std::string> lockChanges;
  std::optional<std::string> closed;
};

inline std::string lines(const RecordedLines& u) {
  using gw::record::Key;
  const std::string time = "2026-12-16T10:15:30+0100";
  std::string out;
  auto add = [&](Key key, std::optional<std::string> value) {
    out += gw::record::formatLine({u.id, time, key, std::move(value)}) + '\n';
  };
  add(Key::Began, std::string("192.168.0.254"));
  add(Key::Identity, u.identity);
  add(Key::Serial, u.serial);
  add(Key::Mac, u.mac);
  add(Key::UserIdentity, u.user);
  if (u.withLock) add(Key::Lock, u.lock);
  for (const auto& c : u.lockChanges) add(Key::LockChange, c);
  for (const auto& s : u.stages) add(Key::Stage, s);
  for (const auto& f : u.failures) add(Key::Failure, f);
  if (u.closed) add(Key::Closed, u.closed);
  return out;
}

// A record file that holds `text` after the header.
inline gw::record::RecordFileRead recordFile(const std::string& path,
                                             const std::string& text) {
  gw::record::RecordFileRead f;
  f.path = path;
  f.read = true;
  f.contents =
      gw::record::parseRecord(std::string(gw::record::kHeader) + "\n" + text);
  return f;
}

inline gw::record::History historyOf(const std::string& text) {
  return gw::record::mergeFiles({recordFile("/state/update-record.txt", text)});
}

}  // namespace gw::test
