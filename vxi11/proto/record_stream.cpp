#include "vxi11/proto/record_stream.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vxi11::proto {
namespace {

constexpr std::uint32_t kLastFragment = 0x80000000u;
constexpr std::size_t kMarkSize = kRecordMarkSize;
// What one receive() takes at most.
constexpr std::size_t kReceiveChunk = 64 * 1024;
// The most that a record mark makes room for before its bytes arrive.
constexpr std::size_t kReserveAhead = 512 * 1024;
// A fragment with this much still to come is received into its record,
// up to kDirectChunk at a time.
constexpr std::size_t kDirectAtLeast = 16 * 1024;
constexpr std::size_t kDirectChunk = 256 * 1024;

}  // namespace

void putRecordMark(char* mark, std::size_t size) {
  const std::uint32_t word = kLastFragment | static_cast<std::uint32_t>(size);
  for (int i = 0; i < 4; ++i) mark[i] = static_cast<char>(word >> (24 - 8 * i));
}

void appendRecord(Bytes& out, const Bytes& message) {
  const std::size_t at = out.size();
  out.resize(at + kRecordMarkSize);
  putRecordMark(out.data() + at, message.size());
  out.insert(out.end(), message.begin(), message.end());
}

bool RecordReader::feed(const char* data, std::size_t size) {
  while (!broken_) {
    if (!inFragment_) {
      const std::size_t n = std::min(size, kMarkSize - markHave_);
      if (n > 0) std::memcpy(mark_ + markHave_, data, n);
      markHave_ += n;
      data += n;
      size -= n;
      if (markHave_ < kMarkSize) break;
      markHave_ = 0;
      const auto* m = reinterpret_cast<const unsigned char*>(mark_);
      const std::uint32_t mark = std::uint32_t(m[0]) << 24 |
                                 std::uint32_t(m[1]) << 16 |
                                 std::uint32_t(m[2]) << 8 | m[3];
      fragmentLeft_ = mark & ~kLastFragment;
      lastFragment_ = (mark & kLastFragment) != 0;
      recordWire_ += kMarkSize + fragmentLeft_;
      if (recordWire_ > kMaxRecord) {
        broken_ = true;
        record_ = Bytes();
        break;
      }
      inFragment_ = true;
      if (record_.capacity() == 0) std::swap(record_, spare_);
      // Room for the fragment at once (up to a bound, as the peer may
      // never send it), and at least twice the room so far: a record of
      // many small fragments would otherwise be copied whole at each one.
      const std::size_t want =
          record_.size() + std::min(fragmentLeft_, kReserveAhead);
      if (want > record_.capacity()) {
        record_.reserve(std::max(want, 2 * record_.capacity()));
        ++regrowths_;
      }
    }
    const std::size_t n = std::min(size, fragmentLeft_);
    record_.insert(record_.end(), data, data + n);
    data += n;
    size -= n;
    fragmentLeft_ -= n;
    if (fragmentLeft_ > 0) break;  // the rest of the fragment is to come
    endFragment();
  }
  return !broken_;
}

void RecordReader::endFragment() {
  inFragment_ = false;
  if (lastFragment_) {
    whole_.push_back(std::move(record_));
    record_ = Bytes();
    recordWire_ = 0;
  }
}

RecordReader::Receive RecordReader::receive(int fd) {
  ssize_t n = 0;
  if (!broken_ && inFragment_ && fragmentLeft_ >= kDirectAtLeast) {
    // Deep inside a fragment (a flash chunk) the bytes go straight to
    // their record: passing them through a buffer of our own cost the
    // unit as much time as checking them.
    const std::size_t at = record_.size();
    const std::size_t want = std::min(fragmentLeft_, kDirectChunk);
    if (at + want > record_.capacity()) {
      record_.reserve(std::max(at + want, 2 * record_.capacity()));
      ++regrowths_;
    }
    record_.resize(at + want);
    n = ::recv(fd, record_.data() + at, want, MSG_DONTWAIT);
    record_.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n > 0) {
      fragmentLeft_ -= static_cast<std::size_t>(n);
      if (fragmentLeft_ == 0) endFragment();
      return Receive::Some;
    }
  } else {
    char buffer[kReceiveChunk];
    n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      feed(buffer, static_cast<std::size_t>(n));
      return Receive::Some;
    }
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    return Receive::Nothing;
  return Receive::Closed;
}

void RecordReader::recycle(Bytes&& used) {
  if (broken_ || used.capacity() <= spare_.capacity()) return;
  spare_ = std::move(used);
  spare_.clear();
}

bool RecordReader::next(Bytes& record) {
  if (whole_.empty()) return false;
  record = std::move(whole_.front());
  whole_.pop_front();
  return true;
}

}  // namespace vxi11::proto
