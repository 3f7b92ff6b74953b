/*
 * Writes a merged history either as an aligned table or as one JSON object a line. Both printers
 * first let noteFiles() report the state of the record files on `err` and take their exit code
 * from it, so trouble with one file does not keep the updates of the others from being printed.
 * The table is built whole before its first line goes out, because the column widths depend on all
 * rows.
 */
#include "console/history_print.h"

#include <algorithm>
#include <array>
#include <vector>

#include "console/text.h"

namespace gw::console {

namespace {

constexpr std::size_t kColumns = 7;
using Row = std::array<std::string, kColumns>;

// The values stand in the order of the header row in printHistory(); the two must change together,
// along with kColumns. An empty start time or stage shows as "-".
Row rowOf(const record::HistoryEntry& e) {
  const record::RecordedUpdate& u = e.update;
  const std::string stage = record::lastStage(u);
  return {std::to_string(e.number),
          u.began.empty() ? "-" : printable(u.began),
          printable(u.unit.address),
          printable(u.unit.serial),
          printable(u.unit.mac),
          stage.empty() ? "-" : stage,
          std::string(record::outcomeOf(e))};
}

// What the reader of the history must know of the files themselves.
Exit noteFiles(const record::History& h, std::ostream& err) {
  // Verified serves as plain success here. One unreadable file turns it into OtherFailure for
  // good, while a foreign file or damaged lines are mentioned and leave it alone.
  Exit exit = Exit::Verified;
  for (const record::RecordFileRead& f : h.files) {
    if (!f.read) {
      err << "history: " << printable(f.path) << ": " << f.why << '\n';
      exit = Exit::OtherFailure;
    } else if (!f.contents.ours) {
      err << "history: " << printable(f.path)
          << " is not an update record; left as it is\n";
    } else {
      // A damaged line spoils that line alone; the reader must know which.
      for (std::size_t line : f.contents.damagedLines)
        err << "history: " << printable(f.path) << ": line " << line
            << " is damaged or cut short; it is skipped\n";
    }
  }
  return exit;
}

std::string field(const char* name, const std::string& value) {
  return jsonString(name) + ":" + jsonString(value);
}

// Joins the JSON text that `object` returns for each item: no items give [], two give [a,b].
// `object` must return a std::string, since the comma put before it is a plain char pointer.
template <class T, class F>
std::string array(const std::vector<T>& items, F object) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i ? "," : "") + object(items[i]);
  return out + "]";
}

}  // namespace

Exit printHistory(const record::History& h, const std::string& folder,
                  std::ostream& out, std::ostream& err) {
  const Exit exit = noteFiles(h, err);
  if (h.entries.empty()) {
    // The code from noteFiles() still counts here: no updates beside an unreadable file ends as a
    // failure.
    out << "No updates recorded in " << printable(folder) << ".\n";
    return exit;
  }
  std::vector<Row> rows = {
      {"#", "when", "address", "serial", "MAC", "last stage", "outcome"}};
  for (const record::HistoryEntry& e : h.entries) rows.push_back(rowOf(e));
  std::array<std::size_t, kColumns> width{};
  for (const Row& r : rows)
    for (std::size_t c = 0; c < kColumns; ++c)
      width[c] = std::max(width[c], r[c].size());
  for (const Row& r : rows) {
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      // Each cell but the last is filled up to the widest of its column plus two spaces: in a
      // column 7 wide, a cell of 4 gets 5.
      line += r[c];
      if (c + 1 < kColumns)
        line += std::string(width[c] - r[c].size() + 2, ' ');
    }
    out << line << '\n';
  }
  return exit;
}

Exit printHistoryJson(const record::History& h, std::ostream& out,
                      std::ostream& err) {
  const Exit exit = noteFiles(h, err);
  for (const record::HistoryEntry& e : h.entries) {
    const record::RecordedUpdate& u = e.update;
    const core::CapturedUnit& unit = u.unit;
    // An absent user identity is written as null, which keeps it apart from an empty one. `closed`
    // is left out when unset, and "restorable" is true when whyNotRestorable() has no reason to
    // give.
    std::string line =
        "{\"number\":" + std::to_string(e.number) + "," + field("id", u.id) +
        "," + field("began", u.began) + "," + field("address", unit.address) +
        "," + field("identity", unit.identity) + "," +
        field("serial", unit.serial) + "," + field("mac", unit.mac) +
        ",\"user_identity\":" +
        (unit.userIdentity ? jsonString(*unit.userIdentity)
                           : std::string("null")) +
        ",\"lock\":" + std::to_string(unit.lock) + "," +
        field("last_stage", record::lastStage(u)) + "," +
        field("outcome", std::string(record::outcomeOf(e))) + "," +
        "\"stages\":" +
        array(u.stages,
              [](const auto& s) {
                return "{" +
                       field("stage", std::string(core::stageName(s.stage))) +
                       "," + field("time", s.time) + "}";
              }) +
        ",\"failures\":" +
        array(u.failures,
              [](const auto& f) {
                return "{" + field("text", f.text) + "," +
                       field("time", f.time) + "}";
              }) +
        ",\"flash_started\":" + (record::flashStarted(u) ? "true" : "false") +
        ",\"complete_record\":" + (u.captured ? "true" : "false") +
        ",\"restorable\":" + (record::whyNotRestorable(e) ? "false" : "true") +
        (u.closed ? "," + field("closed", *u.closed) : std::string()) + "," +
        field("file", e.file) + "}";
    out << line << '\n';
  }
  out << std::flush;
  return exit;
}

}  // namespace gw::console
