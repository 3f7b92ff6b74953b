// The update record's text, format 2: a header line, then one line per
// fact, each naming its update, so an update stays whole even where
// another run appends to it, and a damaged line spoils that line alone.
//
//   gateway-update update record, format 2
//   20261216-101530-4242 2026-12-16T10:15:30+0100 began "192.168.0.254"
//   20261216-101530-4242 2026-12-16T10:15:30+0100 identity "Kelvra ..."
//   20261216-101530-4242 2026-12-16T10:15:30+0100 serial "7654321"
//   20261216-101530-4242 2026-12-16T10:15:30+0100 lock "1"
//   20261216-101530-4242 2026-12-16T10:15:30+0100 lock-change "cleared"
//   20261216-101530-4242 2026-12-16T10:15:31+0100 user-identity none
//   20261216-101530-4242 2026-12-16T10:15:31+0100 mac "3C:4D:5E"
//   20261216-101530-4242 2026-12-16T10:16:02+0100 stage "flash started"
//   20261216-101530-4242 2026-12-16T10:16:40+0100 failure "Program ..."
//   20261216-101530-4242 2026-12-17T09:00:00+0100 closed "unit scrapped"
//
// The values come as the first link reads them: the lock before the
// program clears it, the user identity and the MAC address after.
// Format 1 (every captured value at once, no lock-change or closed line)
// is read as well.
//
// A value stands in double quotes, one byte for one byte, except that a
// backslash, a double quote, a byte outside printable ASCII and the line
// breaks are escaped (\\ \" \r \n \t \xHH): one value is one line and the
// file is plain ASCII.  A line is whole only with its closing quote (or the
// word none), so a line that a crash cut short never reads as a shorter
// value.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/update_record.h"

namespace gw::record {

inline constexpr std::string_view kHeader =
    "gateway-update update record, format 2";
inline constexpr std::string_view kHeaderFormat1 =
    "gateway-update update record, format 1";
// A file that begins with either is a record.
bool isHeader(std::string_view line);

enum class Key {
  Began,
  Identity,
  Serial,
  Mac,
  UserIdentity,
  Lock,
  Stage,
  Failure,
  LockChange,
  Closed
};

// One line of the record, without its line feed.
struct Line {
  std::string id;
  std::string time;
  Key key = Key::Began;
  // The value as written back to the unit; none only for a user identity
  // that the unit did not have.
  std::optional<std::string> value;
};

// The local time as the record writes it: 2026-12-16T10:15:30+0100.
std::string recordTime(std::time_t t);

std::string escapeValue(std::string_view value);
// The line's text, without its line feed.
std::string formatLine(const Line& line);

enum class Fit {
  Whole,  // a line as the record writes it
  Cut,    // the start of one, cut short
  Bad     // something no writer of the record writes
};

// Reads one line (without its line feed) into `line` when it is whole.  A
// lock that is no 16-bit number, or a stage or lock change of no known
// name, is bad.
Fit parseLine(std::string_view text, Line& line);

// The id of a line that starts as the record writes lines (an id, a blank,
// a time) however it goes on: whose a damaged line was.
std::optional<std::string> lineId(std::string_view text);

// A stage's name as the record writes it, and back.
std::optional<core::UpdateStage> stageNamed(std::string_view name);

std::string_view lockChangeName(core::LockChange c);
std::optional<core::LockChange> lockChangeNamed(std::string_view name);

// The lock as the record writes it, and back.
std::string lockText(std::int16_t lock);
std::optional<std::int16_t> lockValue(std::string_view text);

}  // namespace gw::record
