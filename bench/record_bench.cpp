// The record reader fed a peer's worst legal record: one of N one-byte
// fragments, beside the same bytes in one fragment, alternating rounds.
//   record_bench N ROUNDS
// Samples "fragments" and "whole" as samples.h prints them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/samples.h"
#include "vxi11/proto/record_stream.h"

namespace {

using vxi11::proto::Bytes;
using vxi11::proto::RecordReader;

void putFragment(Bytes& out, bool last, const char* data, std::size_t size) {
  const std::uint32_t mark =
      (last ? 0x80000000u : 0u) | static_cast<std::uint32_t>(size);
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>(mark >> shift));
  out.insert(out.end(), data, data + size);
}

// Feeds the stream as a socket hands it over, 64 KiB a read.
double feedUs(const Bytes& stream, std::size_t expect) {
  const double start = benchNowUs();
  RecordReader reader;
  for (std::size_t at = 0; at < stream.size(); at += 65536)
    reader.feed(stream.data() + at,
                std::min<std::size_t>(65536, stream.size() - at));
  Bytes record;
  if (!reader.next(record) || record.size() != expect) std::exit(1);
  return benchNowUs() - start;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: record_bench FRAGMENTS ROUNDS\n");
    return 2;
  }
  const std::size_t n = std::strtoul(argv[1], nullptr, 10);
  const int rounds = std::atoi(argv[2]);
  const std::vector<char> payload(n, 'x');
  Bytes split, whole;
  for (std::size_t i = 0; i < n; ++i)
    putFragment(split, i + 1 == n, payload.data() + i, 1);
  putFragment(whole, true, payload.data(), n);
  for (int r = 0; r < rounds; ++r) {
    benchSample("fragments", feedUs(split, n));
    benchSample("whole", feedUs(whole, n));
  }
  return 0;
}
