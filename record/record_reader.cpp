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
      return 0;
  }
}

class Builder {
 public:
  // False when the line gives a value its update already has.
  bool add(Line line) {
    const auto [it, added] = index_.try_emplace(line.id, updates_.size());
    if (added) {
      updates_.emplace_back();
      updates_.back().id = line.id;
      seen_.push_back(0);
    }
    RecordedUpdate& u = updates_[it->second];
    unsigned& seen = seen_[it->second];
    const unsigned bit = seenFor(line.key);
    if ((seen & bit) != 0) return false;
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
        unit.userIdentity = line.value;
        break;
      case Key::Lock:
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
    }
    u.captured = seen == kAll;
    return true;
  }

  std::vector<RecordedUpdate> take() { return std::move(updates_); }

 private:
  std::vector<RecordedUpdate> updates_;
  std::vector<unsigned> seen_;
  std::map<std::string, std::size_t> index_;
};

}  // namespace

RecordContents parseRecord(std::string_view text) {
  RecordContents contents;
  const auto headerEnd = text.find('\n');
  if (headerEnd == std::string_view::npos ||
      text.substr(0, headerEnd) != kHeader)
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
    if (last) contents.endsCut = true;

    Line line;
    const Fit fit = parseLine(lineText, line);
    if (fit == Fit::Whole && builder.add(std::move(line))) continue;
    if (fit == Fit::Cut) {
      ++contents.cutLines;
      continue;
    }
    if (!contents.damaged) {
      contents.damaged = true;
      contents.firstDamagedLine = number;
    }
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
