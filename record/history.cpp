#include "record/history.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>

#include "core/instrument_library.h"
#include "core/program_state.h"
#include "record/file_record.h"

namespace gw::record {

using core::UpdateStage;

History mergeFiles(std::vector<RecordFileRead> files) {
  History h;
  std::map<std::string, std::size_t> byId;
  for (const RecordFileRead& f : files) {
    if (!f.read || !f.contents.ours) continue;
    for (const RecordedUpdate& u : f.contents.updates) {
      const auto [it, added] = byId.try_emplace(u.id, h.entries.size());
      if (added) {
        HistoryEntry e;
        e.number = static_cast<int>(h.entries.size()) + 1;
        e.update.id = u.id;
        h.entries.push_back(std::move(e));
      }
      HistoryEntry& e = h.entries[it->second];
      // A later run appends stages to an update that began in an earlier
      // file: what it captured comes from the file that holds it.
      if (e.file.empty() || (!e.update.captured && u.captured)) {
        e.update.began = u.began;
        e.update.unit = u.unit;
        e.update.captured = u.captured;
        e.file = f.path;
        e.fileDamaged = f.contents.damaged;
        e.damagedLine = f.contents.firstDamagedLine;
      }
      e.update.stages.insert(e.update.stages.end(), u.stages.begin(),
                             u.stages.end());
      e.update.failures.insert(e.update.failures.end(), u.failures.begin(),
                               u.failures.end());
      e.update.finished = e.update.finished || u.finished;
    }
  }
  h.files = std::move(files);
  return h;
}

History readHistory(const std::string& folder) {
  std::vector<RecordFileRead> files;
  if (!folder.empty()) {
    for (int n = 1; n <= kMaxRecordFiles; ++n) {
      RecordFileRead f;
      f.path = recordFile(folder, n);
      f.read = readRecord(f.path, f.contents);
      if (!f.read) {
        if (errno == ENOENT) continue;
        f.why = std::strerror(errno);
      }
      files.push_back(std::move(f));
    }
  }
  return mergeFiles(std::move(files));
}

namespace {

bool reached(const RecordedUpdate& u, UpdateStage stage) {
  for (const auto& s : u.stages)
    if (s.stage == stage) return true;
  return false;
}

}  // namespace

bool flashStarted(const RecordedUpdate& u) { return !u.stages.empty(); }

bool programmed(const RecordedUpdate& u) {
  for (UpdateStage s : {UpdateStage::Programmed, UpdateStage::Restored,
                        UpdateStage::Saved, UpdateStage::Verified})
    if (reached(u, s)) return true;
  return false;
}

std::string lastStage(const RecordedUpdate& u) {
  return u.stages.empty() ? std::string()
                          : std::string(core::stageName(u.stages.back().stage));
}

std::string_view outcomeOf(const RecordedUpdate& u) {
  if (u.finished) return "verified";
  if (!flashStarted(u)) return "not started";
  if (!u.failures.empty()) return "failed";
  return "interrupted";
}

namespace {

// A reply is cut at its first line feed, so no value that a unit gave
// holds one; a record that does would send the unit a second command.
bool couldComeFromUnit(const std::string& value) {
  return value.find('\n') == std::string::npos;
}

// The MAC text goes back into the library's 11-character buffer with its
// NUL: it must fit.
bool fitsMacBuffer(const std::string& mac) {
  return mac.size() < core::kMacLen && mac.find('\0') == std::string::npos &&
         couldComeFromUnit(mac);
}

bool valuesPlausible(const core::CapturedUnit& u) {
  return couldComeFromUnit(u.identity) && couldComeFromUnit(u.serial) &&
         fitsMacBuffer(u.mac) &&
         (!u.userIdentity || couldComeFromUnit(*u.userIdentity));
}

}  // namespace

std::optional<NotRestorable> whyNotRestorable(const HistoryEntry& e) {
  const RecordedUpdate& u = e.update;
  if (u.finished) return NotRestorable::Verified;
  if (!flashStarted(u)) return NotRestorable::NeverStarted;
  if (e.fileDamaged) return NotRestorable::FileDamaged;
  if (!u.captured) return NotRestorable::NotCaptured;
  if (u.unit.identity.find(core::release::kManufacturer) == std::string::npos ||
      u.unit.identity.find(core::release::kModel) == std::string::npos)
    return NotRestorable::OtherModel;
  if (!valuesPlausible(u.unit)) return NotRestorable::Implausible;
  return std::nullopt;
}

bool lockLeftCleared(const History& h, const std::string& identity,
                     const std::string& mac) {
  for (auto it = h.entries.rbegin(); it != h.entries.rend(); ++it) {
    const RecordedUpdate& u = it->update;
    if (!u.captured || u.unit.identity != identity || u.unit.mac != mac)
      continue;
    return !u.finished && u.unit.lock == 1;
  }
  return false;
}

std::vector<core::UnfinishedUpdate> unfinishedUpdates(const History& h) {
  std::vector<core::UnfinishedUpdate> out;
  for (const HistoryEntry& e : h.entries) {
    if (whyNotRestorable(e)) continue;
    core::UnfinishedUpdate u;
    u.number = e.number;
    u.id = e.update.id;
    u.began = e.update.began;
    u.unit = e.update.unit;
    u.programmed = programmed(e.update);
    out.push_back(std::move(u));
  }
  return out;
}

const HistoryEntry* findUpdate(const History& h, const std::string& which) {
  int number = 0;
  const char* end = which.data() + which.size();
  const auto [at, error] = std::from_chars(which.data(), end, number);
  const bool isNumber = error == std::errc() && at == end && !which.empty();
  for (const HistoryEntry& e : h.entries)
    if (isNumber ? e.number == number : e.update.id == which) return &e;
  return nullptr;
}

}  // namespace gw::record
