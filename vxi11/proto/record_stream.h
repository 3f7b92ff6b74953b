// ONC RPC record marking on a byte stream (RFC 5531, section 11): a record
// is one or more fragments, each behind a 4-byte mark holding its length
// and, in the top bit, whether it is the record's last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "vxi11/proto/rpc/vxi11_core.h"

namespace vxi11::proto {

using Bytes = std::vector<char>;

// The longest record either side takes, fragment marks included: the
// largest opaque of the protocol files with room for the RPC headers
// around it.  Anything longer is not one of our messages.
inline constexpr std::size_t kMaxRecord = VXI11_MAX_DATA + 64 * 1024;

inline constexpr std::size_t kRecordMarkSize = 4;

// Writes at `mark` the mark of a record of one fragment of `size` bytes.
void putRecordMark(char* mark, std::size_t size);

// Appends `message` to `out` as one record of one fragment.  Our messages
// are bounded by the .x files, far below the 2 GiB a mark can hold.
void appendRecord(Bytes& out, const Bytes& message);

// Reassembles the records of one stream from its bytes as they arrive.
// Untrusted input: a record longer than kMaxRecord, counting its fragment
// marks, ends the stream at its mark, before any of its data is waited
// for, so neither a 2 GiB fragment nor endless empty fragments hold it.
// Fragment data is copied once, straight into its record; deep inside a
// long fragment, receive() reads the socket into the record itself.
class RecordReader {
 public:
  enum class Receive {
    Some,     // bytes arrived and were taken
    Nothing,  // nothing waiting on a non-blocking socket
    Closed,   // end of stream or a socket error
  };

  // Takes the next bytes of the stream; false once the stream is unusable,
  // after which it takes nothing more.
  bool feed(const char* data, std::size_t size);
  // One recv() of what the non-blocking socket `fd` holds, fed in.
  Receive receive(int fd);

  // Moves out the oldest whole record; false when none is waiting.
  // Records that were whole before the stream broke still come out.
  bool next(Bytes& record);
  // True when next() has a whole record to give.
  bool ready() const { return !whole_.empty(); }
  // Takes back the buffer of a record that next() gave out, once it is
  // used, to hold a later record: a flash's chunks then share one buffer
  // instead of each faulting in fresh pages.
  void recycle(Bytes&& used);
  bool broken() const { return broken_; }
  // How often the record being assembled moved to a larger buffer: the
  // work of copying it grows with the record, not with its fragments.
  std::size_t regrowths() const { return regrowths_; }

 private:
  // The fragment read is whole: its record too, if it was the last.
  void endFragment();

  char mark_[4] = {};
  std::size_t markHave_ = 0;      // bytes of the next mark so far
  bool inFragment_ = false;       // the mark is read, its data is not
  bool lastFragment_ = false;     // the fragment read ends its record
  std::size_t fragmentLeft_ = 0;  // data bytes of the fragment still to come
  std::size_t recordWire_ = 0;    // the record's bytes so far, marks included
  Bytes record_;                  // the record being assembled
  Bytes spare_;                   // a used buffer for the next record
  std::deque<Bytes> whole_;       // records waiting for next()
  bool broken_ = false;
  std::size_t regrowths_ = 0;
};

}  // namespace vxi11::proto
