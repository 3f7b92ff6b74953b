// vxi11_query against the two calls it stands for: whatever the unit does
// with the write or the read, the one call gives the status and the bytes
// that vxi11_device_write and vxi11_device_read give, within its bound, and the
// link then answers the next query with that query's own reply.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/library/unit_fixture.h"
#include "tests/support/counts.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  int status = 0;
  // The bytes counted by the returned length, not the whole buffer; empty when a write failed and
  // no read was made.
  std::string reply;
};

struct QueryCase {
  const char* name;
  // Handed to startUnit. A fault marked once is used up by the first call it hits, which lets the
  // link check afterwards succeed.
  std::vector<std::string> unitOptions;
  std::string message;
  // Both the size of the buffer and the length passed in; 0 is a valid value.
  std::int32_t capacity;
  std::int32_t flags;
  Outcome expected;
  // False for the rows where the unit drops the connection, as no further query can be answered
  // there.
  bool connectionLasts;  // the link still answers afterwards
};
// GoogleTest finds this by the namespace of QueryCase, so it has to stay beside the type; it
// prints the row's name in place of its bytes.
void PrintTo(const QueryCase& row, std::ostream* out) { *out << row.name; }

// The two calls, as every client made them before.
Outcome twoCalls(std::int32_t link, const QueryCase& c) {
  Outcome out;
  out.status = vxi11_device_write(link, VXI11_FLAG_END, c.message.c_str());
  // After a failed write there is no read, so the reply stays empty. vxi11_query has to give the
  // same result from inside its one call.
  if (out.status != VXI11_OK) return out;
  std::vector<char> buffer(static_cast<std::size_t>(c.capacity), ' ');
  std::int32_t length = c.capacity;
  out.status = vxi11_device_read(link, c.flags, buffer.data(), &length, '\n');
  // Taken after a failed read as well, so the call must have set the length to the bytes it
  // delivered. Were it left at 100 in ReadNeverAnswered, the reply would be 100 blanks and not the
  // expected empty string.
  out.reply.assign(buffer.data(), static_cast<std::size_t>(length));
  return out;
}

Outcome oneCall(std::int32_t link, const QueryCase& c) {
  std::vector<char> buffer(static_cast<std::size_t>(c.capacity), ' ');
  std::int32_t length = c.capacity;
  Outcome out;
  out.status = vxi11_query(link, c.message.c_str(), c.flags, buffer.data(),
                           &length, '\n');
  // There is no early return as in twoCalls: for a refused write too, vxi11_query itself has to
  // bring the length down to 0.
  out.reply.assign(buffer.data(), static_cast<std::size_t>(length));
  return out;
}

// Runs each row twice, once through each function, and leaves the comparison to the test.
class QueryAsTwoCalls : public OnSimUnit,
                        public ::testing::WithParamInterface<QueryCase> {
 protected:
  // Starts nothing, because each test needs two units, one after the other, and onFreshUnit starts
  // them with the row's options.
  void SetUp() override {}

  // A fresh unit with the case's faults, a link, `run`, and a check that
  // the link still answers a query with its own reply.
  Outcome onFreshUnit(Outcome (*run)(std::int32_t, const QueryCase&),
                      const char* how) {
    const QueryCase& c = GetParam();
    // Each run needs its own unit: a fault marked once would be spent by the first run, and the
    // second would then meet a healthy unit.
    startUnit(c.unitOptions);
    const std::int32_t link = linkUnit();
    // Taken after linkUnit, so the time for setting up the link does not count.
    const auto start = Clock::now();
    const Outcome out = run(link, c);
    // Allows one connect timeout and two I/O timeouts with their margins, one for the write and
    // one for the read. The single call gets no more time than the pair.
    const int bound =
        kConnectTimeoutMs + 2 * (kIoTimeoutMs + VXI11_CALL_MARGIN_MS);
    expectWithinBound(Clock::now() - start, std::chrono::milliseconds(bound),
                      std::string(how) + " " + c.name);
    // Asks something with a different answer. If the rest of a cut reply or a late answer were
    // still on the link, it would turn up here in place of "0\n".
    if (c.connectionLasts) {
      int status = -1;
      EXPECT_EQ(query(link, "CAL:LOCK?", &status), "0\n") << how;
      EXPECT_EQ(status, VXI11_OK) << how;
    }
    return out;
  }
};

TEST_P(QueryAsTwoCalls, GivesTheirStatusAndReply) {
  const Outcome two = onFreshUnit(twoCalls, "two calls");
  const Outcome one = onFreshUnit(oneCall, "vxi11_query");
  // The two ways are compared with each other first and then with the row, so that both being
  // wrong in the same way does not pass.
  EXPECT_EQ(one.status, two.status);
  EXPECT_EQ(one.reply, two.reply);
  EXPECT_EQ(one.status, GetParam().expected.status);
  EXPECT_EQ(one.reply, GetParam().expected.reply);
}

const std::string kIdn = kIdentity;
// Longer than the unit takes in one write (1024 bytes).
const std::string kLongValue = "DIAG:IDN? " + std::string(1500, 'x') + "\n";

// EndedByEndAlone passes no flags, so the reply is ended without the termination character.
// ReplyLongerThanTheBuffer gets ten bytes and still VXI11_OK; the remainder must not reach the
// next query. kLongValue has 10 + 1500 + 1 = 1511 bytes, so at 1024 a write it takes more than one
// write before the read. In WriteAnsweredAfterTheRead the write's reply is held back 200 ms, and
// the identity must still come out as the read's data.
INSTANTIATE_TEST_SUITE_P(
    Unit, QueryAsTwoCalls,
    ::testing::Values(QueryCase{"Answered",
                                {},
                                "DIAG:IDN?\n",
                                100,
                                VXI11_FLAG_TERMCHRSET,
                                {VXI11_OK, kIdn},
                                true},
                      QueryCase{"EndedByEndAlone",
                                {},
                                "DIAG:IDN?\n",
                                100,
                                0,
                                {VXI11_OK, kIdn},
                                true},
                      QueryCase{"ReplyLongerThanTheBuffer",
                                {},
                                "DIAG:IDN?\n",
                                10,
                                VXI11_FLAG_TERMCHRSET,
                                {VXI11_OK, kIdn.substr(0, 10)},
                                true},
                      QueryCase{"NoRoomForAReply",
                                {},
                                "DIAG:IDN?\n",
                                0,
                                VXI11_FLAG_TERMCHRSET,
                                {VXI11_OK, ""},
                                true},
                      QueryCase{"CommandRefusedByTheUnit",
                                {},
                                "DIAG:IDN? x\n",
                                100,
                                VXI11_FLAG_TERMCHRSET,
                                {VXI11_PARAMETER_ERROR, ""},
                                true},
                      QueryCase{"LongCommandRefused",
                                {},
                                kLongValue,
                                100,
                                VXI11_FLAG_TERMCHRSET,
                                {VXI11_PARAMETER_ERROR, ""},
                                true},
                      QueryCase{"WriteRefused",
                                {"--fault", "device_write=status=11,once"},
                                "DIAG:IDN?\n",
                                100,
                                VXI11_FLAG_TERMCHRSET,
                                {VXI11_DEVICE_LOCKED, ""},
                                true},
                      QueryCase{"ReadRefused",
                                {"--fault", "device_read=status=17,once"},
                                "DIAG:IDN?\n",
                                100,
                                VXI11_FLAG_TERMCHRSET,
                                {VXI11_IO_ERROR, ""},
                                true},
                      // The write's reply comes after the read's: replies are
                      // matched by their calls, not by their order.
                      QueryCase{"WriteAnsweredAfterTheRead",
                                {"--fault", "device_write=slow=200,once"},
                                "DIAG:IDN?\n",
                                100,
                                VXI11_FLAG_TERMCHRSET,
                                {VXI11_OK, kIdn},
                                true},
                      QueryCase{"ReadNeverAnswered",
                                {"--fault", "device_read=noanswer,once"},
                                "DIAG:IDN?\n",
                                100,
                                VXI11_FLAG_TERMCHRSET,
                                {VXI11_E_TIMEOUT, ""},
                                true},
                      QueryCase{"WriteDropsTheConnection",
                                {"--fault", "device_write=drop,once"},
                                "DIAG:IDN?\n",
                                100,
                                VXI11_FLAG_TERMCHRSET,
                                {VXI11_E_DISCONNECTED, ""},
                                false},
                      QueryCase{"ReadDropsTheConnection",
                                {"--fault", "device_read=drop,once"},
                                "DIAG:IDN?\n",
                                100,
                                VXI11_FLAG_TERMCHRSET,
                                {VXI11_E_DISCONNECTED, ""},
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused before anything is sent, as vxi11_device_write and
// vxi11_device_read refuse.
class QueryRefused : public OnSimUnit {};

TEST_F(QueryRefused, BadArgumentsUnknownLinksAndNoConnection) {
  char buffer[16];
  std::int32_t length = sizeof buffer;
  // No link has been made yet, so even a plausible number such as 1 is unknown.
  EXPECT_EQ(vxi11_query(1, "DIAG:IDN?\n", 0, buffer, &length, '\n'),
            VXI11_E_UNKNOWN_LINK);
  const std::int32_t link = linkUnit();
  EXPECT_EQ(vxi11_query(link, nullptr, 0, buffer, &length, '\n'),
            VXI11_E_BAD_ARGUMENT);
  EXPECT_EQ(vxi11_query(link, "DIAG:IDN?\n", 0, buffer, nullptr, '\n'),
            VXI11_E_BAD_ARGUMENT);
  // A negative length is refused; 0 is not, as the NoRoomForAReply row shows.
  length = -1;
  EXPECT_EQ(vxi11_query(link, "DIAG:IDN?\n", 0, buffer, &length, '\n'),
            VXI11_E_BAD_ARGUMENT);
  // Set anew to a value above zero, so that the null buffer below is one that bytes would have to
  // go into.
  length = 4;
  EXPECT_EQ(vxi11_query(link, "DIAG:IDN?\n", 0, nullptr, &length, '\n'),
            VXI11_E_BAD_ARGUMENT);
  // All other arguments are good here, so the status comes from the handle, which linkUnit did not
  // give out.
  EXPECT_EQ(vxi11_query(link + 1, "DIAG:IDN?\n", 0, buffer, &length, '\n'),
            VXI11_E_UNKNOWN_LINK);
  // The buffer is written no further than its length.
  std::memset(buffer, '#', sizeof buffer);
  // Claims 4 of the 16 bytes. The reply's first four characters fill them, and the '#' marks
  // behind them must survive, which gives "Kelv##" for the first six.
  length = 4;
  EXPECT_EQ(vxi11_query(link, "DIAG:IDN?\n", 0, buffer, &length, '\n'),
            VXI11_OK);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(buffer, 6), "Kelv##");
  vxi11_disconnect();
  // Disconnecting also forgets the links, so the old handle is now unknown. The length goes in as
  // 16 and has to come back as 0, so that a caller who reads by length takes nothing from the
  // buffer.
  length = sizeof buffer;
  EXPECT_EQ(vxi11_query(link, "DIAG:IDN?\n", 0, buffer, &length, '\n'),
            VXI11_E_UNKNOWN_LINK);
  EXPECT_EQ(length, 0);
}

}  // namespace
}  // namespace gw::test
