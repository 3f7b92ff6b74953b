// Faults of the unit, injected by the simulated unit: each status it
// answers comes back as it was sent, and a unit that stops answering,
// drops the connection or sends garbage gives the library's own status
// within the call's deadline.
#include <chrono>
#include <cstring>
#include <string>

#include "tests/library/unit_fixture.h"
#include "tests/support/counts.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

// The operations that the fault tests run. A new one needs its case in faultName and in run, and
// an entry in kAllOps to take part in the Misbehaving tests.
enum class Op {
  CreateLink,
  Portmap,
  Write,
  Read,
  BusStatus,
  DestroyLink,
  InterfaceName,
  MacRead,
  MacWrite,
  Flash,
  WebLoad,
  Commit,
  Reboot
};

// The unit's name for the operation in a --fault option.
const char* faultName(Op op) {
  // There is no default case, so a compiler that checks switches over enums can point out an
  // operation without a name.
  switch (op) {
    case Op::CreateLink:
      return "create_link";
    case Op::Portmap:
      return "portmap";
    case Op::Write:
      return "device_write";
    case Op::Read:
      return "device_read";
    case Op::BusStatus:
      return "docmd";
    case Op::DestroyLink:
      return "destroy_link";
    case Op::InterfaceName:
      return "interface_name";
    case Op::MacRead:
      return "mac_read";
    case Op::MacWrite:
      return "mac_write";
    case Op::Flash:
      return "flash_chunk";
    case Op::WebLoad:
      return "web_chunk";
    case Op::Commit:
      return "commit";
    case Op::Reboot:
      return "reboot";
  }
  // Reached only by a value outside the enumerators, as every one of them returns above.
  return "";
}

// GoogleTest finds this by argument-dependent lookup and prints the operation's name instead of
// its number.
void PrintTo(Op op, std::ostream* out) { *out << faultName(op); }

// These two are tested by creating a link. If prepare made one first, that link would meet the
// fault, and a fault "once" would be used up before the run.
bool needsLink(Op op) { return op != Op::CreateLink && op != Op::Portmap; }

// A test calls prepare, leaves if that failed or skipped, and then calls run, which uses the link
// that prepare stored.
class FaultFixture : public OnSimUnit {
 protected:
  // Left empty because the unit can start only when the test has chosen its fault; prepare does
  // it.
  void SetUp() override {}

  // Starts the unit with `fault`, links when the operation needs it, and
  // runs the operation once.
  void prepare(Op op, const std::string& fault) {
    startUnit({"--fault", fault, "--reboot-seconds", "0.2"});
    // A fatal failure or a skip inside startUnit ends only that function, so it has to be asked
    // for here. The tests ask again after prepare for the same reason.
    if (!HasFatalFailure() && !IsSkipped() && needsLink(op)) link_ = linkUnit();
  }

  // Returns the status of the operation under test. The blank text buffer serves the calls that
  // read or write a name, an address or data.
  int run(Op op) {
    char text[VXI11_NAME_LEN];
    std::memset(text, ' ', sizeof text);
    std::int32_t value = 0;
    switch (op) {
      case Op::CreateLink:
      // Both faults are met on the way to a new link, so one call serves for both. The link is
      // kept only on success, which leaves link_ untouched after a failure.
      case Op::Portmap: {
        std::int32_t link = 0;
        const int status = vxi11_create_link(kUnit, 0, 0, 0, &link);
        if (status == VXI11_OK) link_ = link;
        return status;
      }
      case Op::Write:
        return vxi11_device_write(link_, VXI11_FLAG_END, "DIAG:IDN?\n");
      case Op::Read: {
        // A read needs something to fetch, so a query is written first.
        const int status =
            vxi11_device_write(link_, VXI11_FLAG_END, "DIAG:IDN?\n");
        // The offset keeps a failed write apart from a failed read: a write that ends with 17
        // gives 1017, which no test expects.
        if (status != VXI11_OK) return 1000 + status;
        std::int32_t length = 100;
        return vxi11_device_read(link_, VXI11_FLAG_TERMCHRSET, text, &length,
                                 '\n');
      }
      case Op::BusStatus:
        return vxi11_query_bus_status(link_, 1, &value);
      case Op::DestroyLink:
        return vxi11_destroy_link(link_);
      case Op::InterfaceName:
        return vxi11_interface_name(0, text);
      case Op::MacRead:
        return vxi11_mac_address(VXI11_MAC_READ, text);
      case Op::MacWrite:
        // Nine bytes are the eight characters and their NUL; the blanks behind them stay. The
        // address differs from the unit's starting 0A:1B:2C in its last digit.
        std::memcpy(text, "0A:1B:2D", 9);
        return vxi11_mac_address(VXI11_MAC_WRITE, text);
      case Op::Flash:
        return vxi11_flash_file(-1, "M5231ABoot.bin");
      case Op::WebLoad: {
        char list[] = "index.html:Kelvra-Logo.gif";
        return vxi11_flash_webservice(list);
      }
      case Op::Commit:
        return vxi11_commit_config();
      case Op::Reboot:
        return vxi11_reboot();
    }
    return VXI11_E_FAILED;
  }

  // Set by prepare, or by run when the operation itself creates the link.
  std::int32_t link_ = 0;
};

// --- Statuses the unit answers ------------------------------------------

struct StatusCase {
  const char* name;
  Op op;
  // The fault in the unit's option form, such as "create_link=status=9": where it strikes, then
  // what it does.
  const char* fault;
  int status;
};

// CTest lists the case by its name rather than its bytes.
void PrintTo(const StatusCase& row, std::ostream* out) { *out << row.name; }

// Takes one row at a time: prepare starts the unit with the row's fault, and run must return the
// row's status.
class UnitStatus : public FaultFixture,
                   public ::testing::WithParamInterface<StatusCase> {};

TEST_P(UnitStatus, ComesBackAsTheUnitSentIt) {
  const StatusCase& c = GetParam();
  prepare(c.op, c.fault);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(run(c.op), c.status);
}

// The number in each fault is what the unit sends, and the library must hand it on unchanged.
// Flash and web loads take several calls, so a refusal at the beginning, in a chunk or at the end
// has its own row. "flash_end@-1" narrows the fault to area -1, the one that run flashes.
INSTANTIATE_TEST_SUITE_P(
    Faults, UnitStatus,
    ::testing::Values(
        StatusCase{"CreateLink", Op::CreateLink, "create_link=status=9",
                   VXI11_OUT_OF_RESOURCES},
        StatusCase{"Write", Op::Write, "device_write=status=17",
                   VXI11_IO_ERROR},
        StatusCase{"Command", Op::Write, "cmd@DIAG:IDN?=status=11",
                   VXI11_DEVICE_LOCKED},
        StatusCase{"Read", Op::Read, "device_read=status=15", VXI11_IO_TIMEOUT},
        StatusCase{"BusStatus", Op::BusStatus, "docmd=status=8",
                   VXI11_NOT_SUPPORTED},
        StatusCase{"DestroyLink", Op::DestroyLink, "destroy_link=status=4",
                   VXI11_INVALID_LINK},
        StatusCase{"InterfaceName", Op::InterfaceName,
                   "interface_name=status=110", VXI11_GW_REFUSED},
        StatusCase{"MacRead", Op::MacRead, "mac_read=status=110",
                   VXI11_GW_REFUSED},
        StatusCase{"MacWrite", Op::MacWrite, "mac_write=status=106",
                   VXI11_GW_BAD_MAC},
        StatusCase{"FlashBegin", Op::Flash, "flash_begin=status=101",
                   VXI11_GW_BAD_AREA},
        StatusCase{"FlashChunk", Op::Flash, "flash_chunk=status=103",
                   VXI11_GW_BAD_CRC},
        StatusCase{"FlashEndOfItsArea", Op::Flash, "flash_end@-1=status=105",
                   VXI11_GW_FLASH_FAILED},
        StatusCase{"WebBegin", Op::WebLoad, "web_begin=status=108",
                   VXI11_GW_BUSY},
        StatusCase{"WebPage", Op::WebLoad, "web_page=status=109",
                   VXI11_GW_BAD_NAME},
        StatusCase{"WebChunk", Op::WebLoad, "web_chunk=status=104",
                   VXI11_GW_NO_TRANSFER},
        StatusCase{"WebEnd", Op::WebLoad, "web_end=status=103",
                   VXI11_GW_BAD_CRC},
        StatusCase{"Commit", Op::Commit, "commit=status=107",
                   VXI11_GW_SAVE_FAILED},
        StatusCase{"Reboot", Op::Reboot, "reboot=status=108", VXI11_GW_BUSY}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal comes at flash_end, the last step, when the image's bytes have already gone out;
// even then the area must not count as programmed.
TEST_F(FaultFixture, RefusedFlashLeavesTheAreaAsItWas) {
  prepare(Op::Flash, "flash_end=status=103");
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(run(Op::Flash), VXI11_GW_BAD_CRC);
  expectState("area_boot_crc", "none");
}

// --- A unit that misbehaves on the wire ---------------------------------

const Op kAllOps[] = {Op::CreateLink,    Op::Portmap,   Op::Write,
                      Op::Read,          Op::BusStatus, Op::DestroyLink,
                      Op::InterfaceName, Op::MacRead,   Op::MacWrite,
                      Op::Flash,         Op::WebLoad,   Op::Commit,
                      Op::Reboot};

// Each call waits for the unit's I/O time-out plus one second; allow one
// more second for the scheduling of a loaded machine.
constexpr auto kCallLimit = std::chrono::milliseconds(kIoTimeoutMs + 2000);

// Runs every operation in kAllOps against each kind of misbehaviour.
class Misbehaving : public FaultFixture,
                    public ::testing::WithParamInterface<Op> {
 protected:
  // Times the operation alone, so that starting the unit and linking in prepare do not count
  // against the limit. The status is the return value, hence the time goes out through the
  // reference.
  int timedRun(Op op, std::chrono::milliseconds& took) {
    const auto start = std::chrono::steady_clock::now();
    const int status = run(op);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return status;
  }
};

// Builds a test name from the fault name by dropping underscores and raising the letter after
// each: "create_link" becomes "CreateLink". GoogleTest needs these names to be unique within the
// suite, so two operations must not share a fault name.
std::string opName(const ::testing::TestParamInfo<Op>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = faultName(info.param); *p; ++p) {
    if (*p == '_') {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(*p)) : *p;
    upper = false;
  }
  return name;
}

TEST_P(Misbehaving, SilentUnitTimesOutWithinTheDeadline) {
  // Without "once" the unit stays silent for this operation, so asking again would not help the
  // call.
  prepare(GetParam(), std::string(faultName(GetParam())) + "=noanswer");
  if (HasFatalFailure() || IsSkipped()) return;
  addCount("bad_replies");
  // A reboot left unanswered still happens, and drops the connection.
  const int expected =
      GetParam() == Op::Reboot ? VXI11_E_DISCONNECTED : VXI11_E_TIMEOUT;
  std::chrono::milliseconds took{};
  EXPECT_EQ(timedRun(GetParam(), took), expected);
  EXPECT_LT(took, kCallLimit);
}

TEST_P(Misbehaving, DroppedConnectionIsReportedAndANewLinkWorks) {
  // "once" spends the fault on the tested call. Otherwise the link made at the end would be
  // dropped again when the operation is CreateLink or Portmap.
  prepare(GetParam(), std::string(faultName(GetParam())) + "=drop,once");
  if (HasFatalFailure() || IsSkipped()) return;
  addCount("bad_replies");
  // Done before the run, because a reboot request may restart the unit while the call is still
  // failing.
  unit_->forgetReady();
  std::chrono::milliseconds took{};
  EXPECT_EQ(timedRun(GetParam(), took), VXI11_E_DISCONNECTED);
  EXPECT_LT(took, kCallLimit);
  // Ending a connection that is already lost still counts as success, and clears the way for the
  // new link below.
  EXPECT_EQ(vxi11_disconnect(), VXI11_OK);
  // A dropped reboot request still reboots the unit: wait until it is back.
  if (GetParam() == Op::Reboot) {
    ASSERT_TRUE(unit_->waitReadyAgain(std::chrono::seconds(5)));
  }
  EXPECT_EQ(query(linkUnit(), "DIAG:IDN?"), kIdentity);
}

TEST_P(Misbehaving, UndecodableReplyIsABadReply) {
  prepare(GetParam(), std::string(faultName(GetParam())) + "=malformed,once");
  if (HasFatalFailure() || IsSkipped()) return;
  addCount("bad_replies");
  std::chrono::milliseconds took{};
  // An answer did arrive, so the status must differ from the time-out of a silent unit.
  EXPECT_EQ(timedRun(GetParam(), took), VXI11_E_BAD_REPLY);
  EXPECT_LT(took, kCallLimit);
}

TEST_P(Misbehaving, SlowButInTimeAnswerSucceeds) {
  // 300 ms is less than the extra second that each call allows on top of the I/O time-out, so the
  // delay alone must not fail it.
  prepare(GetParam(), std::string(faultName(GetParam())) + "=slow=300");
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(run(GetParam()), VXI11_OK);
}

// The names come from the faults and not the enumerators, so Op::BusStatus is listed as Docmd and
// Op::Write as DeviceWrite.
INSTANTIATE_TEST_SUITE_P(Operations, Misbehaving, ::testing::ValuesIn(kAllOps),
                         opName);

TEST_F(FaultFixture, TooSlowAnswerTimesOut) {
  prepare(Op::Write, "device_write=slow=5000");
  if (HasFatalFailure() || IsSkipped()) return;
  const auto start = std::chrono::steady_clock::now();
  // The unit would answer after five seconds; the call must give up at its own deadline and not
  // wait for that.
  EXPECT_EQ(run(Op::Write), VXI11_E_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kCallLimit);
}

TEST_F(FaultFixture, LateReplyIsNotTakenForTheNextOne) {
  // The first identity query is answered after our deadline; the reply
  // that then arrives must not pass for the answer to the next call.
  prepare(Op::Read, "device_read=slow=1800,once");
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(run(Op::Read), VXI11_E_TIMEOUT);
  // The second query has a different answer, so a late identity text taken for it would show at
  // once. The fault is "once", so this read is not delayed.
  EXPECT_EQ(query(link_, "CAL:LOCK?"), "0\n");
}

}  // namespace
}  // namespace gw::test
