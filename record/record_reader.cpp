/*
 * Reads a record file into memory and gathers its lines into updates. parseRecord checks the
 * header, then hands each whole line to a Builder, which groups lines by id, so the lines of
 * several updates may be mixed. A line that does not parse is noted by number, under its update
 * when the id can still be read. The updates come out in the order in which their ids first
 * appear.
 */
#include "record/record_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "record/record_format.h"

namespace gw::record {

namespace {

// Which captured values an update has read so far.
enum Seen : unsigned {
  kBegan = 1,
  kIdentity = 2,
  kSerial = 4,
  kMac = 8,
  kUserIdentity = 16,
  kLock = 32,
  // The sum of the six bits above. A new captured value needs its own bit, a case in seenFor and a
  // larger sum here.
  kAll = 63
};

unsigned seenFor(Key key) {
  switch (key) {
    case Key::Began:
      return kBegan;
    case Key::Identity:
      return kIdentity;
    case Key::Serial:
      return kSerial;
    case Key::Mac:
      return kMac;
    case Key::UserIdentity:
      return kUserIdentity;
    case Key::Lock:
      return kLock;
    default:
      // Keys without a bit may repeat without counting as a conflict.
      return 0;
  }
}

// Keeps updates_ and seen_ in step: index_ maps an id to one position valid in both. Positions are
// stored because growing a vector moves its elements; for the same reason a reference from
// update() holds only until the next new id.
class Builder {
 public:
  RecordedUpdate& update(const std::string& id) {
    const auto [it, added] = index_.try_emplace(id, updates_.size());
    if (added) {
      updates_.emplace_back();
      updates_.back().id = id;
      seen_.push_back(0);
    }
    return updates_[it->second];
  }

  void add(Line line) {
    RecordedUpdate& u = update(line.id);
    // update() has just entered this id, so the lookup finds it and adds nothing.
    unsigned& seen = seen_[index_[line.id]];
    const unsigned bit = seenFor(line.key);
    if (bit != 0 && (seen & bit) != 0) {
      // The same value again changes nothing; another value leaves the
      // update with no value it can trust.
      if (!sameValue(u, line)) u.conflicting = true;
      return;
    }
    seen |= bit;
    core::CapturedUnit& unit = u.unit;
    switch (line.key) {
      case Key::Began:
        u.began = line.time;
        unit.address = *line.value;
        break;
      case Key::Identity:
        unit.identity = *line.value;
        break;
      case Key::Serial:
        unit.serial = *line.value;
        break;
      case Key::Mac:
        unit.mac = *line.value;
        break;
      case Key::UserIdentity:
        // None is a captured value too: the bit is set even when the unit had no user identity.
        unit.userIdentity = line.value;
        break;
      case Key::Lock:
        // Dereferenced without a test because parseLine has already refused locks, stages and lock
        // changes that don't convert.
        unit.lock = *lockValue(*line.value);
        break;
      case Key::Stage: {
        const core::UpdateStage stage = *stageNamed(*line.value);
        u.stages.push_back({stage, line.time});
        if (stage == core::UpdateStage::Verified) u.finished = true;
        break;
      }
      case Key::Failure:
        u.failures.push_back({*line.value, line.time});
        break;
      case Key::LockChange:
        // The latest line wins, unlike the captured values, where the first one stays.
        u.lockChange = lockChangeNamed(*line.value);
        break;
      case Key::Closed:
        u.closed = line.value;
        break;
    }
    u.captured = seen == kAll && !u.conflicting;
  }

  std::vector<RecordedUpdate> take() {
    // Worked out again because add() returns early on a repeated value: an update already marked
    // captured that then meets a second, different lock would otherwise keep the mark.
    for (std::size_t i = 0; i < updates_.size(); ++i)
      updates_[i].captured = seen_[i] == kAll && !updates_[i].conflicting;
    return std::move(updates_);
  }

 private:
  static bool sameValue(const RecordedUpdate& u, const Line& line) {
    const core::CapturedUnit& unit = u.unit;
    switch (line.key) {
      case Key::Began:
        // Compares the address, not the time, so a second began line at another time is no
        // conflict and the first time stays.
        return unit.address == *line.value;
      case Key::Identity:
        return unit.identity == *line.value;
      case Key::Serial:
        return unit.serial == *line.value;
      case Key::Mac:
        return unit.mac == *line.value;
      case Key::UserIdentity:
        return unit.userIdentity == line.value;
      case Key::Lock:
        return unit.lock == *lockValue(*line.value);
      default:
        return true;
    }
  }

  std::vector<RecordedUpdate> updates_;
  std::vector<unsigned> seen_;
  std::map<std::string, std::size_t> index_;
};

}  // namespace

RecordContents parseRecord(std::string_view text) {
  RecordContents contents;
  const auto headerEnd = text.find('\n');
  // A first line without its line feed is not accepted as a header, even if its text is right.
  if (headerEnd == std::string_view::npos ||
      !isHeader(text.substr(0, headerEnd)))
    return contents;
  contents.ours = true;

  Builder builder;
  std::size_t number = 1;
  std::size_t at = headerEnd + 1;
  while (at < text.size()) {
    ++number;
    const auto end = text.find('\n', at);
    const bool last = end == std::string_view::npos;
    const std::string_view lineText =
        text.substr(at, last ? std::string_view::npos : end - at);
    at = last ? text.size() : end + 1;
    // A last line without a line feed is still parsed, and is added when whole. When the text does
    // end in a line feed, the loop stops there and sees no extra empty line.
    if (last) contents.endsCut = true;

    Line line;
    if (parseLine(lineText, line) == Fit::Whole) {
      builder.add(std::move(line));
      continue;
    }
    contents.damagedLines.push_back(number);
    // This creates the update if the id is new, so an update may consist of damaged lines alone.
    if (const auto id = lineId(lineText))
      builder.update(*id).damagedLines.push_back(number);
    else
      contents.unattributedLines.push_back(number);
  }
  contents.updates = builder.take();
  return contents;
}

bool readRecord(const std::string& path, RecordContents& contents) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close() may change errno, which the caller reads for the reason.
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  contents = parseRecord(text);
  return true;
}

}  // namespace gw::record
