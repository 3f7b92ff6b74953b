// gateway-sim over loopback, through plain libtirpc clients: the RPC layer's
// errors, the core channel's reads and writes, several clients, reboot.
#include <gtest/gtest.h>
#include <signal.h>

#include "core_client.h"
#include "rpc_client.h"
#include "tests/support/counts.h"
#include "tests/support/poll.h"
#include "tests/support/sim_unit.h"
#include "vxi11/proto/image_format.h"
#include "vxi11/proto/rpc/gwconfig.h"
#include "vxi11/proto/rpc/portmap.h"
#include "vxi11/proto/rpc/vxi11_core.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using namespace std::chrono_literals;

// googletest builds a new fixture for each test, so each one has its own unit and cannot see
// settings or links another test left. A unit that is not ready fails in `SetUp`, and the test
// body is then not run.
class SimServer : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.ready()); }
  SimUnit sim;
};

// Each call the server cannot run, and the RPC error it must answer with.
struct BadCall {
  const char* name;
  std::uint32_t program;
  std::uint32_t version;
  std::uint32_t proc;
  // Argument bytes exactly as they go out, with no encoding or padding, which is how a row can
  // send something that does not decode.
  std::vector<char> args;
  clnt_stat expected;
};
// Found by googletest through the argument's type, so a failure shows the row's name and not a
// dump of its bytes.
void PrintTo(const BadCall& row, std::ostream* out) { *out << row.name; }

// All rows share one unit, unlike `SimServer`: a bad call must leave the server fit for the next,
// so a row that harms it also shows up in the rows after it.
class RpcErrors : public testing::TestWithParam<BadCall> {
 protected:
  static void SetUpTestSuite() { sim = new SimUnit(); }
  static void TearDownTestSuite() { delete sim; }
  static SimUnit* sim;
};
SimUnit* RpcErrors::sim = nullptr;

TEST_P(RpcErrors, AreAnsweredAndTheConnectionStaysUsable) {
  ASSERT_TRUE(sim->ready());
  const BadCall& c = GetParam();
  addCount("bad_requests");
  // Rows for the config program go to its own port. The others go to the core port, including
  // 0x20000001, a program the unit does not serve.
  const std::uint16_t port =
      c.program == GW_CONFIG_PROG ? sim->configPort() : sim->corePort();
  RpcClient rpc(port, c.program, c.version);
  ASSERT_TRUE(rpc.connected());
  EXPECT_EQ(rpc.callRaw(c.proc, c.args), c.expected);
  // A second connection to the same port, opened while the first is still there. It names the core
  // program even when the row went to the config port, so that port too is expected to answer the
  // core's null procedure.
  RpcClient same(port, DEVICE_CORE, DEVICE_CORE_VERSION);
  EXPECT_EQ(same.ping(), RPC_SUCCESS);
  // `rpc` pings with the row's own program and version, so where one of those is wrong the ping
  // would earn the same error again and say nothing about the connection.
  if (c.expected != RPC_PROGVERSMISMATCH && c.expected != RPC_PROGUNAVAIL) {
    EXPECT_EQ(rpc.ping(), RPC_SUCCESS) << "connection closed after the error";
  }
}

// A string whose length word promises more bytes than follow.
const std::vector<char> kTruncatedString = {0, 0, 0, 1, 0, 0, 0, 0,  0,
                                            0, 0, 0, 0, 0, 1, 0, 'i'};

// The version and program rows call procedure 0, the null procedure, so the procedure number
// cannot be what is refused. In `kTruncatedString` the fourth word is 0x00000100: it promises 256
// bytes and only `i` follows. `FlashBeginGarbage` sends just two words, 100 and 0x7f000000, and
// stops there.
INSTANTIATE_TEST_SUITE_P(
    Calls, RpcErrors,
    testing::Values(
        BadCall{"UnknownProcedure", DEVICE_CORE, 1, 99, {}, RPC_PROCUNAVAIL},
        BadCall{"UnknownVersion", DEVICE_CORE, 2, 0, {}, RPC_PROGVERSMISMATCH},
        BadCall{"UnknownProgram", 0x20000001, 1, 0, {}, RPC_PROGUNAVAIL},
        BadCall{"CreateLinkGarbage", DEVICE_CORE, 1, CORE_CREATE_LINK,
                kTruncatedString, RPC_CANTDECODEARGS},
        BadCall{"WriteWithoutArguments",
                DEVICE_CORE,
                1,
                CORE_DEVICE_WRITE,
                {},
                RPC_CANTDECODEARGS},
        BadCall{"FlashBeginGarbage",
                GW_CONFIG_PROG,
                1,
                GW_FLASH_BEGIN,
                {0, 0, 0, 100, 0x7f, 0, 0, 0},
                RPC_CANTDECODEARGS},
        BadCall{"UnknownConfigProcedure",
                GW_CONFIG_PROG,
                1,
                77,
                {},
                RPC_PROCUNAVAIL}),
    [](const auto& info) { return std::string(info.param.name); });

// The lookup is for the core program's TCP port both times; `udp` changes only how the portmapper
// itself is asked.
TEST_F(SimServer, PortmapperGivesTheCorePortOverUdpAndTcp) {
  for (bool udp : {true, false}) {
    RpcClient pm(sim.portmapPort(), PM_PROG, PM_VERS, udp);
    ASSERT_TRUE(pm.connected());
    pm_mapping m{DEVICE_CORE, DEVICE_CORE_VERSION, PM_IPPROTO_TCP, 0};
    u_int port = 0;
    ASSERT_EQ(pm.call(PM_GETPORT, xdr_pm_mapping, &m, xdr_u_int, &port),
              RPC_SUCCESS);
    EXPECT_EQ(port, sim.corePort()) << (udp ? "udp" : "tcp");
    // A program that is not registered is no RPC error: the call succeeds and the answer is port
    // 0. `port` still holds the core port at this point, so a 0 can only have come from this
    // reply.
    pm_mapping none{0x20000001, 1, PM_IPPROTO_TCP, 0};
    ASSERT_EQ(pm.call(PM_GETPORT, xdr_pm_mapping, &none, xdr_u_int, &port),
              RPC_SUCCESS);
    EXPECT_EQ(port, 0u);
  }
}

TEST_F(SimServer, PortmapperDumpListsEveryProgram) {
  RpcClient pm(sim.portmapPort(), PM_PROG, PM_VERS);
  // Starts null so that the decoder allocates the list nodes itself; `release` hands them back.
  pm_maplist list = nullptr;
  ASSERT_EQ(pm.call(PM_DUMP, xdr_pm_maplist, &list), RPC_SUCCESS);
  std::map<std::uint32_t, std::uint32_t> tcpPorts;
  // Keeps TCP entries only. The portmapper answers over UDP as well, and a UDP entry for the same
  // program would otherwise overwrite its TCP one. The ports are copied out because the nodes are
  // gone after `release`.
  for (pm_mapping_list* n = list; n; n = n->next)
    if (n->map.prot == PM_IPPROTO_TCP) tcpPorts[n->map.prog] = n->map.port;
  pm.release(xdr_pm_maplist, &list);
  // A program missing from the list reads as 0 here, which does not match the unit's real port.
  EXPECT_EQ(tcpPorts[PM_PROG], sim.portmapPort());
  EXPECT_EQ(tcpPorts[DEVICE_CORE], sim.corePort());
  EXPECT_EQ(tcpPorts[GW_CONFIG_PROG], sim.configPort());
}

TEST_F(SimServer, LinksToTheGatewayAndNotToAnEmptyBusAddress) {
  Core core(sim.corePort());
  int lid = -1;
  EXPECT_EQ(core.link("inst0", lid), VXI11_OK);
  // The test of long writes below counts on this limit.
  EXPECT_EQ(core.maxRecvSize, 1024u);
  // No instrument is there: nothing answers at that address.
  EXPECT_EQ(core.link("gpib0,5", lid), VXI11_DEVICE_NOT_ACCESSIBLE);
}

// Takes the unit from `SimServer` and adds only the parameter interface; `TestWithParam` would
// bring in a second `testing::Test` base.
class ReadPieces : public SimServer,
                   public testing::WithParamInterface<unsigned> {};

TEST_P(ReadPieces, LongReplyComesInPiecesEndingWithEnd) {
  Core core(sim.corePort());
  int lid = -1;
  ASSERT_EQ(core.link("inst0", lid), 0);
  ASSERT_EQ(core.write(lid, "DIAG:IDN?\n"), 0);
  std::string whole, piece;
  int reason = 0;
  // The limit of 100 rounds stops a server that never sends END from hanging the test. The
  // smallest size needs 57 rounds, one for each byte of the reply.
  for (int i = 0; i < 100 && !(reason & REASON_END); ++i) {
    ASSERT_EQ(core.read(lid, GetParam(), piece, reason), 0);
    ASSERT_LE(piece.size(), GetParam());
    // Before the last piece the one reason allowed is that the requested count was reached. The
    // last piece may carry that reason beside END, so it is not compared.
    if (!(reason & REASON_END)) {
      EXPECT_EQ(reason, REASON_REQCNT);
    }
    whole += piece;
  }
  EXPECT_EQ(whole,
            "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.03.12\n");
  // Read out: a further read waits and gives up.
  EXPECT_EQ(core.read(lid, GetParam(), piece, reason), VXI11_IO_TIMEOUT);
}

// The reply is 57 bytes with its newline. Size 1 takes 57 reads; 7 takes eight full pieces and one
// of a single byte; 56 leaves just the newline for a second read; 57 fits exactly; 100 is more
// than there is.
INSTANTIATE_TEST_SUITE_P(RequestSizes, ReadPieces,
                         testing::Values(1u, 7u, 56u, 57u, 100u));

TEST_F(SimServer, ReadStopsAtTheTerminationCharacter) {
  Core core(sim.corePort());
  int lid = -1;
  ASSERT_EQ(core.link("inst0", lid), 0);
  ASSERT_EQ(core.write(lid, "DIAG:IDN?\n"), 0);
  std::string piece;
  int reason = 0;
  // The termination character is part of what is returned, and the rest of the reply stays pending
  // for the next read.
  ASSERT_EQ(core.read(lid, 100, piece, reason, VXI11_FLAG_TERMCHRSET, ','), 0);
  EXPECT_EQ(piece, "Kelvra Electronics,");
  EXPECT_EQ(reason, REASON_CHR);
  ASSERT_EQ(core.read(lid, 100, piece, reason, VXI11_FLAG_TERMCHRSET, '\n'), 0);
  EXPECT_EQ(piece, " 5246, 1234567,Rev 00.02 Ver 10.03.12\n");
  // Reasons are bits and can come together: the newline is both the termination character asked
  // for and the end of the reply. The count is not among them, as 38 bytes were left and 100 were
  // asked for.
  EXPECT_EQ(reason, REASON_CHR | REASON_END);
}

TEST_F(SimServer, WritesAreTakenUpToMaxRecvSizeAndJoinedUntilEnd) {
  Core core(sim.corePort());
  int lid = -1;
  ASSERT_EQ(core.link("inst0", lid), 0);
  // More than the unit takes at once: it reports what it took.
  unsigned size = 0;
  // The line is 8 + 1500 + 1 = 1509 bytes. The unit takes 1024 of them, the command word and 1016
  // of the `y`s, and reports success with that smaller size, so a client must look at `size` and
  // send the rest.
  EXPECT_EQ(core.write(lid, "CAL:IDN " + std::string(1500, 'y') + "\n", size),
            VXI11_OK);
  EXPECT_EQ(size, 1024u);
  // The rest ends the message; the whole line is too long for the field.
  EXPECT_EQ(core.write(lid, std::string(1500 - 1024 + 8, 'y') + "\n"),
            VXI11_PARAMETER_ERROR);
  // The refused text was not stored, not even in part.
  EXPECT_EQ(core.query(lid, "CAL:IDN?"), "Manufacturer default identity\n");

  // A command in three writes, END on the last only.
  const std::string idn(200, 'x');
  const std::string message = "CAL:IDN " + idn + "\n";
  // Flags of 0 leave END off, so the unit must hold the piece and wait. The 209 bytes go out as
  // 50, 100 and 59, and the first cut falls inside the identity.
  ASSERT_EQ(core.write(lid, message.substr(0, 50), size, 0), VXI11_OK);
  ASSERT_EQ(core.write(lid, message.substr(50, 100), size, 0), VXI11_OK);
  ASSERT_EQ(core.write(lid, message.substr(150)), VXI11_OK);
  EXPECT_EQ(core.query(lid, "CAL:IDN?"), idn + "\n");
}

TEST_F(SimServer, SeveralClientsShareTheUnitAndClosingEndsOnlyTheirLinks) {
  // Held by pointer so that the connection can be closed in the middle of the test.
  auto a = std::make_unique<Core>(sim.corePort());
  Core b(sim.corePort());
  int la = -1, lb = -1, la2 = -1;
  ASSERT_EQ(a->link("inst0", la), 0);
  ASSERT_EQ(a->link("inst0", la2), 0);
  ASSERT_EQ(b.link("inst0", lb), 0);
  // Links are counted one by one, not by connection: two from `a` and one from `b`.
  EXPECT_TRUE(sim.waitForState("links", "3"));
  ASSERT_EQ(a->write(la, "DIAG:SN 1111111\n"), 0);
  // Set over one connection and read over another: the serial number belongs to the unit and not
  // to a link.
  EXPECT_EQ(b.query(lb, "DIAG:IDN?"),
            "Kelvra Electronics, 5246, 1111111,Rev 00.02 Ver 10.03.12\n");
  a.reset();
  // The server learns of the close in its own time, so the test waits until both links of `a` are
  // gone before it goes on.
  EXPECT_TRUE(sim.waitForState("links", "1"));
  EXPECT_EQ(b.query(lb, "CAL:LOCK?"), "0\n");
  // A link of the closed connection no longer exists.
  EXPECT_EQ(b.write(la, "CAL:LOCK?\n"), VXI11_INVALID_LINK);
}

TEST_F(SimServer, BusStatusAnswersTwoBytes) {
  Core core(sim.corePort());
  int lid = -1;
  ASSERT_EQ(core.link("inst0", lid), 0);
  Device_DocmdParms p{};
  p.lid = lid;
  p.cmd = DOCMD_BUS_STATUS;
  p.datasize = 2;
  // The request only points at these bytes, so they must outlive both calls below.
  char which[2] = {0, 1};
  p.data_in.data_in_len = 2;
  p.data_in.data_in_val = which;
  // Zeroed so that the decoder allocates the reply's buffer and does not write through a stray
  // pointer.
  Device_DocmdResp r{};
  ASSERT_EQ(core.rpc.call(CORE_DEVICE_DOCMD, xdr_Device_DocmdParms, &p,
                          xdr_Device_DocmdResp, &r),
            RPC_SUCCESS);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.data_out.data_out_len, 2u);
  // Frees the decoded bytes and clears their pointer, which makes `r` fit to be decoded into
  // again.
  core.rpc.release(xdr_Device_DocmdResp, &r);
  // The same request with another command. The RPC call still succeeds; the refusal travels inside
  // the reply, in `r.error`.
  p.cmd = DOCMD_IFC_CONTROL;
  ASSERT_EQ(core.rpc.call(CORE_DEVICE_DOCMD, xdr_Device_DocmdParms, &p,
                          xdr_Device_DocmdResp, &r),
            RPC_SUCCESS);
  EXPECT_EQ(r.error, VXI11_NOT_SUPPORTED);
  core.rpc.release(xdr_Device_DocmdResp, &r);
}

TEST(SimReboot, DropsConnectionsAndComesBackWithWhatWasSaved) {
  SimUnit sim({"--reboot-seconds", "0.3"});
  ASSERT_TRUE(sim.ready());
  Core core(sim.corePort());
  int lid = -1;
  ASSERT_EQ(core.link("inst0", lid), 0);
  ASSERT_EQ(core.write(lid, "DIAG:SN 2222222\n"), 0);
  // Draws the line between what must survive and what must not: the serial number is set before
  // the save, the revision after it.
  ASSERT_EQ(core.write(lid, "*SAV 0\n"), 0);
  ASSERT_EQ(core.write(lid, "DIAG:REV 09.99\n"), 0);  // never saved

  RpcClient config(sim.configPort(), GW_CONFIG_PROG, GW_CONFIG_VERS);
  int status = -1;
  // Comes before the reboot call: done afterwards, it could throw away the news that the unit is
  // already back.
  sim.forgetReady();
  // The reply arrives although the unit is about to drop the connection that carries it.
  ASSERT_EQ(config.call(GW_REBOOT, xdr_int, &status), RPC_SUCCESS);
  EXPECT_EQ(status, 0);
  EXPECT_NE(core.rpc.ping(), RPC_SUCCESS);  // the connection is gone

  ASSERT_TRUE(sim.waitForState("reboots", "1"));
  // Back on new ports, which its ready file names.
  ASSERT_TRUE(sim.waitReadyAgain(10s));
  std::unique_ptr<Core> again;
  // A connection or link may still fail at first, so each round opens a new client and tries
  // again. `connected` is checked before the link is attempted.
  ASSERT_TRUE(pollUntil(
      [&] {
        again = std::make_unique<Core>(sim.corePort());
        return again->rpc.connected() && again->link("inst0", lid) == 0;
      },
      10s));
  // The saved serial number 2222222 is back, and the revision reads 00.02 because 09.99 was lost
  // with the reboot.
  EXPECT_EQ(again->query(lid, "DIAG:IDN?"),
            "Kelvra Electronics, 5246, 2222222,Rev 00.02 Ver 10.03.12\n");
  RpcClient pm(sim.portmapPort(), PM_PROG, PM_VERS, true);
  EXPECT_EQ(pm.ping(), RPC_SUCCESS);
}

// A boot time drawn from a range: the unit stays away at least the least
// of it, and comes back on new ports, as the hardware does.
TEST(SimReboot, StaysAwayItsBootTimeAndComesBackOnNewPorts) {
  SimUnit sim({"--boot-seconds", "0.2-0.4"});
  ASSERT_TRUE(sim.ready());
  const int coreBefore = sim.corePort();
  RpcClient config(sim.configPort(), GW_CONFIG_PROG, GW_CONFIG_VERS);
  int status = -1;
  sim.forgetReady();
  // Taken before the call, so the measured time covers the whole absence and cannot come out
  // short.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(config.call(GW_REBOOT, xdr_int, &status), RPC_SUCCESS);
  ASSERT_TRUE(sim.waitReadyAgain(10s));
  // Checks only the lower end of the range; the 10 s wait above is the sole upper limit.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_NE(sim.corePort(), coreBefore);
  Core core(sim.corePort());
  int lid = -1;
  EXPECT_EQ(core.link("inst0", lid), 0);
}

// SIGUSR2, a cable glitch: every connection ends at once, and the unit,
// which did not reboot, answers a new one on the same port with all it
// held, unsaved settings included.
TEST(SimCableGlitch, DropsEveryConnectionAndKeepsTheUnitAsItWas) {
  SimUnit sim;
  ASSERT_TRUE(sim.ready());
  Core core(sim.corePort());
  int lid = -1;
  ASSERT_EQ(core.link("inst0", lid), 0);
  // With no `*SAV`, this value would be lost in a reboot, so finding it later shows that there was
  // none.
  ASSERT_EQ(core.write(lid, "DIAG:SN 2222222\n"), 0);  // never saved
  RpcClient config(sim.configPort(), GW_CONFIG_PROG, GW_CONFIG_VERS);
  ASSERT_EQ(config.ping(), RPC_SUCCESS);
  // Makes sure the state file has caught up with the link before the snapshot for the later
  // comparison is taken.
  ASSERT_TRUE(sim.waitForState("links", "1"));
  const auto before = sim.heldState();

  ASSERT_EQ(::kill(sim.pid(), SIGUSR2), 0);
  // Once the count is 0 the signal has been acted on, and the pings below meet connections already
  // ended.
  ASSERT_TRUE(sim.waitForState("links", "0"));
  EXPECT_NE(core.rpc.ping(), RPC_SUCCESS);
  EXPECT_NE(config.ping(), RPC_SUCCESS);

  // No wait for a new ready file here, as after a reboot: the port known from before must still
  // work.
  Core again(sim.corePort());
  ASSERT_EQ(again.link("inst0", lid), 0);
  EXPECT_EQ(again.query(lid, "DIAG:IDN?"),
            "Kelvra Electronics, 5246, 2222222,Rev 00.02 Ver 10.03.12\n");
  EXPECT_TRUE(sim.running());
  EXPECT_EQ(sim.heldState(), before);
}

TEST(SimFaults, StatusOnceFailsOneCommandThenItWorks) {
  // Reads as: for the command `DIAG:SN`, answer with status 7, one time.
  SimUnit sim({"--fault", "cmd@DIAG:SN=status=7,once"});
  ASSERT_TRUE(sim.ready());
  Core core(sim.corePort());
  int lid = -1;
  ASSERT_EQ(core.link("inst0", lid), 0);
  EXPECT_EQ(core.write(lid, "DIAG:SN 3333333\n"), 7);
  // The failed command was not carried out either: the serial number is still the one the unit
  // started with.
  EXPECT_TRUE(sim.waitForState("serial", "1234567"));
  EXPECT_EQ(core.write(lid, "DIAG:SN 3333333\n"), 0);
  EXPECT_TRUE(sim.waitForState("serial", "3333333"));
}

// The reboot arms a fault that waits for it: the link after it fails,
// the one before does not.
TEST(SimFaults, ABootQualifiedFaultStrikesAfterTheReboot) {
  SimUnit sim({"--reboot-seconds", "0.1", "--fault",
               "cmd@DIAG:SN=status=7,once,boot=1"});
  ASSERT_TRUE(sim.ready());
  // Used before and after the reboot. It asks `sim` for the core port in every round, because the
  // port changes when the unit comes back.
  auto link = [&sim](std::unique_ptr<Core>& core, int& lid) {
    return pollUntil(
        [&] {
          core = std::make_unique<Core>(sim.corePort());
          return core->rpc.connected() && core->link("inst0", lid) == 0;
        },
        10s);
  };
  std::unique_ptr<Core> core;
  int lid = -1;
  ASSERT_TRUE(link(core, lid));
  // The fault names `boot=1`, so before any reboot the same command goes through.
  EXPECT_EQ(core->write(lid, "DIAG:SN 3333333\n"), 0);

  RpcClient config(sim.configPort(), GW_CONFIG_PROG, GW_CONFIG_VERS);
  int status = -1;
  sim.forgetReady();
  ASSERT_EQ(config.call(GW_REBOOT, xdr_int, &status), RPC_SUCCESS);
  ASSERT_TRUE(sim.waitForState("reboots", "1"));
  ASSERT_TRUE(sim.waitReadyAgain(10s));  // on new ports
  ASSERT_TRUE(link(core, lid));
  // Both links succeed; it is the `DIAG:SN` write that meets the fault. `once` then lets the
  // identical write on the next line through.
  EXPECT_EQ(core->write(lid, "DIAG:SN 4444444\n"), 7);
  EXPECT_EQ(core->write(lid, "DIAG:SN 4444444\n"), 0);
  EXPECT_TRUE(sim.waitForState("serial", "4444444"));
}

struct ReplyFault {
  const char* name;
  const char* fault;
  // How the RPC call itself ends, not a device error inside a reply.
  clnt_stat expected;
};
void PrintTo(const ReplyFault& row, std::ostream* out) { *out << row.name; }

class ReplyFaults : public testing::TestWithParam<ReplyFault> {};

TEST_P(ReplyFaults, AreWhatTheClientSees) {
  SimUnit sim({"--fault", GetParam().fault});
  ASSERT_TRUE(sim.ready());
  Core core(sim.corePort());
  int lid = -1;
  ASSERT_EQ(core.link("inst0", lid), 0);
  // The faults name `device_read` alone, so linking and writing work as usual and a reply is
  // waiting to be read.
  ASSERT_EQ(core.write(lid, "DIAG:IDN?\n"), 0);
  std::string data;
  int reason = 0;
  // The returned value is left aside, since the check is on the RPC status kept in `core.stat`.
  core.read(lid, 100, data, reason);
  EXPECT_EQ(core.stat, GetParam().expected);
}

// `NoAnswer` ends only when the client's own time limit runs out, while `SlowButInTime` must be
// answered before that limit.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReplyFaults,
    testing::Values(
        ReplyFault{"NoAnswer", "device_read=noanswer", RPC_TIMEDOUT},
        ReplyFault{"Malformed", "device_read=malformed", RPC_CANTDECODERES},
        ReplyFault{"Drop", "device_read=drop", RPC_CANTRECV},
        ReplyFault{"SlowButInTime", "device_read=slow=100", RPC_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimFlash, ATransferCutByADroppedConnectionProgramsNothing) {
  SimUnit sim;
  ASSERT_TRUE(sim.ready());
  // More than one chunk, so the one sent leaves the transfer unfinished.
  std::vector<std::uint8_t> payload(GW_MAX_CHUNK + 20000, 0x5A);
  vxi11::proto::image::Header h;
  h.area = 100;
  h.revision = "00.03";
  h.date = "100825";
  const auto file = vxi11::proto::image::encode(h, payload);
  {
    // Lives in this inner block only, so the connection closes at the brace with the transfer
    // still open.
    RpcClient config(sim.configPort(), GW_CONFIG_PROG, GW_CONFIG_VERS);
    gw_flash_begin_args begin{};
    begin.area = 100;
    begin.header.header_len = vxi11::proto::image::kHeaderSize;
    // Points into `file`, of which only the first `kHeaderSize` bytes are sent. The cast is there
    // because the generated type wants a plain `char*`; encoding only reads from it.
    begin.header.header_val =
        reinterpret_cast<char*>(const_cast<std::uint8_t*>(file.data()));
    begin.length = static_cast<u_int>(payload.size());
    // Covers the payload alone, without the header.
    begin.crc32 = vxi11::proto::image::crc32(payload.data(), payload.size());
    gw_begin_result started{};
    ASSERT_EQ(config.call(GW_FLASH_BEGIN, xdr_gw_flash_begin_args, &begin,
                          xdr_gw_begin_result, &started),
              RPC_SUCCESS);
    ASSERT_EQ(started.status, 0);
    gw_chunk_args chunk{};
    chunk.transfer = started.transfer;
    chunk.data.data_len = GW_MAX_CHUNK;
    chunk.data.data_val = reinterpret_cast<char*>(payload.data());
    int status = -1;
    ASSERT_EQ(config.call(GW_FLASH_CHUNK, xdr_gw_chunk_args, &chunk, xdr_int,
                          &status),
              RPC_SUCCESS);
    ASSERT_EQ(status, 0);
  }
  // A new connection cannot finish what the dropped one began.
  RpcClient config(sim.configPort(), GW_CONFIG_PROG, GW_CONFIG_VERS);
  u_int transfer = 1;
  int status = -1;
  ASSERT_EQ(config.call(GW_FLASH_END, xdr_u_int, &transfer, xdr_int, &status),
            RPC_SUCCESS);
  EXPECT_EQ(status, VXI11_GW_NO_TRANSFER);
  const auto state = sim.state();
  // The area was not programmed at all, and the identity and the firmware date, which the header
  // gave as 100825, did not move.
  EXPECT_EQ(state.at("area_program0_crc"), "none");
  EXPECT_EQ(state.at("serial"), "1234567");
  EXPECT_EQ(state.at("firmware_date"), "100312");
}

}  // namespace
}  // namespace gw::test
