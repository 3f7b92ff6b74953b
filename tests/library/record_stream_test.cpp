// The record stream that the library and the simulated unit share: records
// come out whole however the stream is cut, and a mark that promises more
// than any message of ours ends the stream at once.
#include "vxi11/proto/record_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gw::test {
namespace {

using vxi11::proto::appendRecord;
using vxi11::proto::Bytes;
using vxi11::proto::kMaxRecord;
using vxi11::proto::RecordReader;

constexpr std::uint32_t kLast = 0x80000000u;

void putMark(Bytes& out, std::uint32_t mark) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>(mark >> shift));
}

void putFragment(Bytes& out, bool last, const std::string& data) {
  putMark(out, (last ? kLast : 0) | static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// Feeds `stream` in pieces of `chunk` bytes; false once the reader refused.
bool feedInChunks(RecordReader& reader, const Bytes& stream,
                  std::size_t chunk) {
  bool ok = true;
  for (std::size_t at = 0; at < stream.size(); at += chunk)
    ok = reader.feed(stream.data() + at, std::min(chunk, stream.size() - at));
  return ok;
}

std::vector<std::string> drain(RecordReader& reader) {
  std::vector<std::string> out;
  Bytes record;
  while (reader.next(record)) out.emplace_back(record.begin(), record.end());
  return out;
}

class RecordChunks : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RecordChunks, FragmentsJoinIntoTheirRecordsInOrder) {
  Bytes stream;
  putFragment(stream, false, "hello ");
  putFragment(stream, true, "world");
  putFragment(stream, true, "");  // an empty record
  putFragment(stream, false, "");
  putFragment(stream, false, "a");
  putFragment(stream, true, "bc");
  RecordReader reader;
  EXPECT_TRUE(feedInChunks(reader, stream, GetParam()));
  EXPECT_EQ(drain(reader),
            (std::vector<std::string>{"hello world", "", "abc"}));
  EXPECT_FALSE(reader.broken());
}

TEST_P(RecordChunks, WrittenRecordsReadBackWhole) {
  Bytes stream;
  const Bytes big(70000, 'b');
  appendRecord(stream, Bytes{'x', 'y', 'z'});
  appendRecord(stream, big);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 7),
            (Bytes{'\x80', 0, 0, 3, 'x', 'y', 'z'}));
  RecordReader reader;
  EXPECT_TRUE(feedInChunks(reader, stream, GetParam()));
  EXPECT_EQ(drain(reader),
            (std::vector<std::string>{"xyz", std::string(big.size(), 'b')}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RecordChunks,
                         ::testing::Values(1, 3, 4, 5, 4096, 1 << 20),
                         [](const auto& info) {
                           return "By" + std::to_string(info.param);
                         });

// From a socket, a long fragment goes straight into its record: the
// records come out whole and in order whatever size the reads are, and a
// stream that ends inside a fragment gives no record of it.
class SocketPieces : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SocketPieces, RecordsFromASocketComeOutWhole) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const auto pattern = [](std::size_t size, int seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      out[i] =
          static_cast<char>((i * 131 + static_cast<std::size_t>(seed)) % 251);
    return out;
  };
  const std::string head = pattern(20000, 1), tail = pattern(50000, 2);
  Bytes stream;
  putFragment(stream, true, "before");
  putFragment(stream, false, head);  // long enough to be read directly
  putFragment(stream, true, tail);
  putFragment(stream, true, "after");
  putFragment(stream, true, pattern(30000, 3));  // cut short below
  stream.resize(stream.size() - 1000);

  RecordReader reader;
  bool closed = false;
  const auto take = [&] {
    for (;;) {
      const RecordReader::Receive r = reader.receive(ends[0]);
      if (r == RecordReader::Receive::Nothing) return;
      if (r == RecordReader::Receive::Closed) {
        closed = true;
        return;
      }
    }
  };
  for (std::size_t at = 0; at < stream.size(); at += GetParam()) {
    const std::size_t n = std::min(GetParam(), stream.size() - at);
    ASSERT_EQ(write(ends[1], stream.data() + at, n), static_cast<ssize_t>(n));
    take();
  }
  close(ends[1]);
  take();
  close(ends[0]);
  EXPECT_TRUE(closed);
  EXPECT_EQ(drain(reader),
            (std::vector<std::string>{"before", head + tail, "after"}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SocketPieces,
                         ::testing::Values(1, 7, 16385, 65536, 1 << 20),
                         [](const auto& info) {
                           return "By" + std::to_string(info.param);
                         });

struct MarkCase {
  const char* name;
  Bytes (*stream)();
  std::size_t records;  // whole records that come out
  bool broken;
};

// CTest lists the case by its name rather than its bytes.
void PrintTo(const MarkCase& row, std::ostream* out) { *out << row.name; }

Bytes oneFragment(std::size_t dataSize) {
  Bytes out;
  putFragment(out, true, std::string(dataSize, 'd'));
  return out;
}

class HostileMarks : public ::testing::TestWithParam<MarkCase> {};

TEST_P(HostileMarks, EndTheStreamAtTheMark) {
  const MarkCase& c = GetParam();
  const Bytes stream = c.stream();
  RecordReader reader;
  EXPECT_EQ(reader.feed(stream.data(), stream.size()), !c.broken);
  EXPECT_EQ(reader.broken(), c.broken);
  EXPECT_EQ(drain(reader).size(), c.records);
  // A broken stream takes nothing more, not even a good record.
  const Bytes good = oneFragment(3);
  EXPECT_EQ(reader.feed(good.data(), good.size()), !c.broken);
  EXPECT_EQ(drain(reader).size(), c.broken ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, HostileMarks,
    ::testing::Values(
        MarkCase{"LargestRecordIsTaken",
                 [] { return oneFragment(kMaxRecord - 4); }, 1, false},
        MarkCase{"OneByteOverTheBound",
                 [] { return oneFragment(kMaxRecord - 3); }, 0, true},
        MarkCase{"TwoGigabyteFragmentWithoutItsData",
                 [] {
                   Bytes out;
                   putMark(out, 0x7FFFFFFFu);
                   return out;
                 },
                 0, true},
        MarkCase{"TwoGigabyteLastFragmentWithoutItsData",
                 [] {
                   Bytes out;
                   putMark(out, 0xFFFFFFFFu);
                   return out;
                 },
                 0, true},
        MarkCase{"EndlessEmptyFragments",
                 [] {
                   Bytes out;
                   for (std::size_t i = 0; i <= kMaxRecord / 4; ++i)
                     putMark(out, 0);
                   return out;
                 },
                 0, true},
        MarkCase{"FragmentsThatAddUpPastTheBound",
                 [] {
                   Bytes out;
                   for (std::size_t i = 0; i * 1000 <= kMaxRecord; ++i)
                     putFragment(out, false, std::string(996, 'f'));
                   return out;
                 },
                 0, true},
        MarkCase{"RecordsBeforeTheBadMarkStillComeOut",
                 [] {
                   Bytes out = oneFragment(10);
                   putFragment(out, true, "");
                   putMark(out, 0x7FFFFFFFu);
                   return out;
                 },
                 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A legal record of 200,000 one-byte fragments, the worst a peer may send:
// the record moves to a larger buffer a few dozen times, not once a
// fragment (work, not time, so the bound holds on any machine).
TEST(RecordGrowth, OneByteFragmentsMoveTheRecordLogarithmicallyOften) {
  constexpr std::size_t kFragments = 200000;
  Bytes stream;
  stream.reserve(kFragments * 5);
  for (std::size_t i = 0; i < kFragments; ++i)
    putFragment(stream, i + 1 == kFragments,
                std::string(1, char('a' + i % 26)));
  for (std::size_t chunk : {std::size_t{1}, std::size_t{65536}}) {
    RecordReader reader;
    ASSERT_TRUE(feedInChunks(reader, stream, chunk));
    const auto records = drain(reader);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), kFragments);
    EXPECT_EQ(records[0].substr(0, 3), "abc");
    EXPECT_LE(reader.regrowths(), 40u) << "chunk " << chunk;
  }
}

}  // namespace
}  // namespace gw::test
