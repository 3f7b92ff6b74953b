/*
 * Rebuilds the list of updates from the numbered record files in a folder. readHistory() loads the
 * files it finds, and mergeFiles() joins the pieces of one update by id, so an update spread over
 * several files becomes one numbered entry. The functions after them judge a single update by its
 * stages, failures and finished flag, or pick an entry; the pointers they return point into the
 * History passed in, which must outlive them.
 */
#include "console/history.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>

#include "record/file_record.h"

namespace gw::console {

using core::UpdateStage;

History mergeFiles(std::vector<RecordFileRead> files) {
  History h;
  // Holds positions rather than pointers, because push_back() may move the entries.
  std::map<std::string, std::size_t> byId;
  for (const RecordFileRead& f : files) {
    // Such files give no entries but stay in h.files, where their state can still be reported.
    if (!f.read || !f.contents.ours) continue;
    for (const record::RecordedUpdate& u : f.contents.updates) {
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
    for (int n = 1; n <= record::kMaxRecordFiles; ++n) {
      RecordFileRead f;
      f.path = record::recordFile(folder, n);
      f.read = record::readRecord(f.path, f.contents);
      if (!f.read) {
        // A missing number is passed over, not taken as the end: with files 1 and 3, both are
        // read. On any other error the file stays in the list with its reason.
        if (errno == ENOENT) continue;
        f.why = std::strerror(errno);
      }
      files.push_back(std::move(f));
    }
  }
  return mergeFiles(std::move(files));
}

namespace {

bool reached(const record::RecordedUpdate& u, UpdateStage stage) {
  for (const auto& s : u.stages)
    if (s.stage == stage) return true;
  return false;
}

}  // namespace

bool flashStarted(const record::RecordedUpdate& u) { return !u.stages.empty(); }

bool programmed(const record::RecordedUpdate& u) {
  for (UpdateStage s : {UpdateStage::Programmed, UpdateStage::Restored,
                        UpdateStage::Saved, UpdateStage::Verified})
    if (reached(u, s)) return true;
  return false;
}

std::string lastStage(const record::RecordedUpdate& u) {
  return u.stages.empty() ? std::string()
                          : std::string(core::stageName(u.stages.back().stage));
}

std::string_view outcomeOf(const record::RecordedUpdate& u) {
  // Asked first, so an update that failed once and was completed later reads as verified, whatever
  // failures it holds.
  if (u.finished) return "verified";
  if (!flashStarted(u)) return "not started";
  if (!u.failures.empty()) return "failed";
  return "interrupted";
}

const HistoryEntry* lastUnfinished(const History& h) {
  for (auto it = h.entries.rbegin(); it != h.entries.rend(); ++it)
    if (!it->update.finished && flashStarted(it->update)) return &*it;
  return nullptr;
}

const HistoryEntry* findUpdate(const History& h, const std::string& which) {
  int number = 0;
  const char* end = which.data() + which.size();
  // Only text that is a number to its last character is looked up as one: "12" finds entry 12,
  // while "12a" or a number too big for int is compared with the ids.
  const auto [at, error] = std::from_chars(which.data(), end, number);
  const bool isNumber = error == std::errc() && at == end && !which.empty();
  for (const HistoryEntry& e : h.entries)
    if (isNumber ? e.number == number : e.update.id == which) return &e;
  return nullptr;
}

}  // namespace gw::console
