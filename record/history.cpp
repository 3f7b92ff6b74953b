#include "record/history.h"

#include <charconv>
#include <map>

#include "core/instrument_library.h"
#include "core/own_unit.h"
#include "core/program_state.h"

namespace gw::record {

using core::UpdateStage;

namespace {

// The same unit with the same identity to write back: a later update that
// captured another user identity or lock may have captured what the
// earlier one's interruption left, so it supersedes nothing.
bool sameIdentity(const core::CapturedUnit& a, const core::CapturedUnit& b) {
  return !a.serial.empty() && a.serial == b.serial && a.mac == b.mac &&
         a.userIdentity == b.userIdentity && a.lock == b.lock;
}

// A later verified update of the same unit leaves nothing to finish.
void markSuperseded(History& h) {
  for (std::size_t i = 0; i < h.entries.size(); ++i) {
    HistoryEntry& e = h.entries[i];
    if (e.update.finished || !core::holdsIdentity(e.update.unit)) continue;
    for (std::size_t j = i + 1; j < h.entries.size(); ++j)
      if (h.entries[j].update.finished &&
          sameIdentity(h.entries[j].update.unit, e.update.unit))
        e.superseded = true;
  }
}

template <class T>
void appendAll(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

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
      RecordedUpdate& merged = e.update;
      // A later run appends to an update that began in an earlier file:
      // what it captured comes from the file that holds it.
      if (e.file.empty() || (!merged.captured && u.captured)) {
        merged.began = u.began;
        merged.unit = u.unit;
        merged.captured = u.captured;
        merged.conflicting = u.conflicting;
        e.file = f.path;
      }
      appendAll(merged.stages, u.stages);
      appendAll(merged.failures, u.failures);
      appendAll(merged.damagedLines, u.damagedLines);
      if (u.lockChange) merged.lockChange = u.lockChange;
      if (u.closed) merged.closed = u.closed;
      merged.finished = merged.finished || u.finished;
    }
  }
  h.files = std::move(files);
  markSuperseded(h);
  return h;
}

bool flashStarted(const RecordedUpdate& u) {
  // The last word on the first step decides: a step refused on the PC was
  // followed by "nothing sent", a later attempt by "flash started" again.
  return !u.stages.empty() && u.stages.back().stage != UpdateStage::NothingSent;
}

bool programmed(const RecordedUpdate& u) {
  // The last word counts: "flash again" takes back a flash that may have
  // reached another unit.
  for (auto s = u.stages.rbegin(); s != u.stages.rend(); ++s) {
    if (s->stage == UpdateStage::FlashAgain) return false;
    for (UpdateStage done : {UpdateStage::Programmed, UpdateStage::Restored,
                             UpdateStage::Saved, UpdateStage::Verified})
      if (s->stage == done) return true;
  }
  return false;
}

std::string lastStage(const RecordedUpdate& u) {
  return u.stages.empty() ? std::string()
                          : std::string(core::stageName(u.stages.back().stage));
}

std::string_view outcomeOf(const HistoryEntry& e) {
  const RecordedUpdate& u = e.update;
  if (u.finished) return "verified";
  if (e.superseded) return "superseded";
  if (u.closed) return "closed";
  if (!flashStarted(u))
    return u.lockChange == core::LockChange::Cleared ? "lock left cleared"
                                                     : "not started";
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
  if (e.superseded) return NotRestorable::Superseded;
  if (u.closed) return NotRestorable::Closed;
  // A damaged line of its own may have been its "flash started".
  if (!flashStarted(u) && u.damagedLines.empty())
    return NotRestorable::NeverStarted;
  if (!u.captured) return NotRestorable::NotCaptured;
  if (!core::holdsIdentity(u.unit)) return NotRestorable::NoIdentity;
  if (u.unit.identity.find(core::release::kManufacturer) == std::string::npos ||
      u.unit.identity.find(core::release::kModel) == std::string::npos)
    return NotRestorable::OtherModel;
  if (!valuesPlausible(u.unit)) return NotRestorable::Implausible;
  return std::nullopt;
}

std::optional<std::string> lockLeftClearedBy(const History& h,
                                             const std::string& serial,
                                             const std::string& mac,
                                             const std::string& thisRun) {
  if (serial.empty() || serial == core::kErasedSerial) return std::nullopt;
  for (auto it = h.entries.rbegin(); it != h.entries.rend(); ++it) {
    const RecordedUpdate& u = it->update;
    if (u.id == thisRun || u.unit.serial != serial ||
        (!u.unit.mac.empty() && u.unit.mac != mac))
      continue;
    if (!u.finished && u.lockChange == core::LockChange::Cleared) return u.id;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string troubleOf(const History& h) {
  for (const RecordFileRead& f : h.files) {
    if (!f.read)
      return "The record file " + f.path + " can't be read: " + f.why;
    if (f.contents.ours && !f.contents.unattributedLines.empty())
      return "The record file " + f.path + " is damaged at line " +
             std::to_string(f.contents.unattributedLines.front());
  }
  for (const HistoryEntry& e : h.entries) {
    const RecordedUpdate& u = e.update;
    if (!u.damagedLines.empty() && !u.finished && !e.superseded && !u.closed)
      return "The record file " + e.file + " is damaged at line " +
             std::to_string(u.damagedLines.front()) + " (update " + u.id + ")";
  }
  return {};
}

core::RecordedUpdates unfinishedUpdates(const History& h) {
  core::RecordedUpdates out;
  for (const HistoryEntry& e : h.entries) {
    if (whyNotRestorable(e)) continue;
    core::UnfinishedUpdate u;
    u.number = e.number;
    u.id = e.update.id;
    u.began = e.update.began;
    u.unit = e.update.unit;
    u.programmed = programmed(e.update);
    out.unfinished.push_back(std::move(u));
  }
  out.trouble = troubleOf(h);
  return out;
}

const HistoryEntry* findUpdate(const History& h, const std::string& which) {
  for (const HistoryEntry& e : h.entries)
    if (e.update.id == which) return &e;
  int number = 0;
  const char* end = which.data() + which.size();
  const auto [at, error] = std::from_chars(which.data(), end, number);
  if (error != std::errc() || at != end || which.empty()) return nullptr;
  for (const HistoryEntry& e : h.entries)
    if (e.number == number) return &e;
  return nullptr;
}

}  // namespace gw::record
