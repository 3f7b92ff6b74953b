// The record reader of both sides, on any bytes: fed whole or in pieces of
// sizes the input chooses, it gives the same records and breaks at the
// same point.
#include <cstdint>
#include <vector>

#include "vxi11/proto/record_stream.h"

namespace {

using vxi11::proto::Bytes;
using vxi11::proto::RecordReader;

std::vector<Bytes> drain(RecordReader& reader) {
  std::vector<Bytes> out;
  Bytes record;
  while (reader.next(record)) out.push_back(record);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece sizes, the rest is the stream.
  const unsigned step = data[0] % 16 + 1;
  const char* stream = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;

  RecordReader whole;
  whole.feed(stream, length);
  RecordReader pieces;
  for (std::size_t at = 0, n = step; at < length; at += n, n = n % 7 + step)
    pieces.feed(stream + at, std::min(n, length - at));

  std::size_t total = 0;
  const auto records = drain(whole);
  for (const Bytes& r : records) total += r.size();
  if (records != drain(pieces) || whole.broken() != pieces.broken() ||
      total > length)
    __builtin_trap();
  return 0;
}
