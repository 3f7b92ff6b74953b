// restore: an update of the record loaded into the program as the first
// link left it, the refusals before anything is written, and the rest of
// the update through the handlers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/restore_run.h"
#include "core/buffer_text.h"
#include "shell/shell.h"
#include "tests/logic/console/record_lines.h"
#include "unit/recorded_offer.h"

namespace gw::test {
namespace {

using gw::console::AnswerFlags;
using gw::console::Exit;
using gw::core::Control;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The first flag stands for --yes: the cases below that turn it off either ask on the terminal or
// are refused with a message that names --yes.
const AnswerFlags kAnswered{true, true, {}};
// The stages of a run that got through programming but stopped before "identity restored", so a
// restore has only the write back left to do.
const std::vector<std::string> kProgrammed = {"flash started", "programmed"};

// The update most tests start from: serial 1234567, MAC 0A:1B:2C, lock 1, programmed but not
// finished. It returns a fresh copy, so a test may change its own.
RecordedLines programmedUpdate() {
  RecordedLines u;
  u.stages = kProgrammed;
  return u;
}

TEST(RestoreLoad, PutsTheRecordWhereTheFirstLinkLeftIt) {
  ConsoleRig rig;
  // StartUp comes first, so that the values and control states checked below are those the
  // recorded update left and not those of a program that never started.
  gw::shell::StartUp(rig.program);
  const auto h = historyOf(lines(programmedUpdate()));
  // The index relies on the history holding an unfinished update. The stages end at "programmed",
  // so the one update written here is listed.
  gw::unit::takeOnRecorded(rig.program,
                           gw::record::unfinishedUpdates(h).unfinished[0]);
  const auto& s = rig.st;
  EXPECT_EQ(s.OldIDN, kUnitIdn);
  EXPECT_EQ(s.SNstring, "1234567");
  // The MAC goes back in its padded form, 8 characters, a NUL and two spaces, and not as the bare
  // "0A:1B:2C" of the record. The explicit length 11 keeps the comparison from ending at the NUL.
  EXPECT_EQ(s.macaddr, std::string("0A:1B:2C\0  ", 11));
  EXPECT_EQ(s.userIDNFlg, 1);
  EXPECT_EQ(s.userIDN, "Bench 7 gateway");
  EXPECT_EQ(s.Lockstate, 1);
  EXPECT_EQ(s.UpdateState, gw::core::stage::kProgrammed);
  EXPECT_TRUE(s.FlashReached);
  // The recorded update has no lock-change line, so nothing says that the lock was cleared,
  // although the captured lock value is 1.
  EXPECT_FALSE(s.LockCleared);
  EXPECT_TRUE(s.RestoreTried);
  EXPECT_EQ(s.RecordId, "20261216-101530-4242");
  // Programming is already done, so the flash button is off; the next test has the opposite case.
  EXPECT_FALSE(rig.view.isEnabled(Control::cmdLdFlash));
}

// "flash started" without "programmed" gives two facts at once: the stage falls back to
// identified, so that programming is offered again, while FlashReached stays true because the unit
// may already have been changed.
TEST(RestoreLoad, AFlashThatDidNotFinishIsProgrammedAgain) {
  ConsoleRig rig;
  gw::shell::StartUp(rig.program);
  RecordedLines u;
  // An update without a user identity still writes its line, with no value. That has to load as
  // flag 0, which is different from an identity that is empty text.
  u.user = std::nullopt;
  u.lock = "0";
  u.stages = {"flash started"};
  const auto h = historyOf(lines(u));
  gw::unit::takeOnRecorded(rig.program,
                           gw::record::unfinishedUpdates(h).unfinished[0]);
  EXPECT_EQ(rig.st.UpdateState, gw::core::stage::kIdentified);
  EXPECT_TRUE(rig.st.FlashReached);
  EXPECT_EQ(rig.st.userIDNFlg, 0);
  EXPECT_EQ(rig.st.Lockstate, 0);
  EXPECT_TRUE(rig.view.isEnabled(Control::cmdLdFlash));
}

// What the unit answers once its serial number is written: the recorded serial 1234567 with the
// new firmware's revision, and not the older revision the record captured.
const std::string kRestoredIdn =
    "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver 10.08.25";

// A unit that takes what is written to it, as a real one does.
void unitTakesItsIdentity(ConsoleRig& rig) {
  rig.lib.onCall = [&rig](const Call& call) {
    // An argument of 1 marks a write; reads of the MAC pass through unchanged. The buffer is cut
    // at its NUL, so "0A:1B:2C" with its padding is stored as the 8 characters a later read should
    // give.
    if (call.op == "mac_address" && call.arg == 1)
      rig.lib.mac = gw::core::TextBeforeNul(call.buffer);
    // rfind from position 0 asks whether the text starts with the command. The reply is fixed to
    // serial 1234567 whatever was sent, so this helper suits only tests that restore that serial.
    if (call.op == "device_write" && call.text.rfind("DIAG:SN ", 0) == 0)
      rig.lib.queryReplies["DIAG:IDN?"] = {0, kRestoredIdn + "\n"};
  };
}

// The flags and the typed answer come last with defaults, so that a case names them only where the
// refusal depends on them.
struct RefusalCase {
  const char* name;
  std::string record;
  std::string which;  // --record
  std::string unitIdn;
  std::string unitMac;
  Exit exit;
  const char* says;
  AnswerFlags flags = kAnswered;
  // What is typed on the terminal, where there is one.
  const char* typed = nullptr;
};

class RestoreRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Nothing that changes the unit is sent: at most its identity and MAC
// address are read.
TEST_P(RestoreRefusal, WritesNothing) {
  const RefusalCase& c = GetParam();
  ConsoleRig rig(c.flags);
  rig.unitAnswers(c.unitIdn);
  rig.lib.mac = c.unitMac;
  // Only a case with a typed answer gets a terminal. The others run as from a script, where a
  // question cannot be answered.
  if (c.typed) {
    rig.terminal.isTerminal = true;
    rig.terminal.typed = {c.typed};
  }
  const auto o = gw::console::runRestore(rig.driver, rig.events, rig.answers,
                                         historyOf(c.record), c.which);
  EXPECT_EQ(o.exit, c.exit) << o.message;
  EXPECT_THAT(o.message, HasSubstr(c.says));
  // Each also holds for an empty list, so this covers the refusals made before the unit is asked
  // anything as well as those made after its identity is read.
  EXPECT_THAT(rig.commands(), Each(std::string("DIAG:IDN?")));
  // MAC address calls do not show among the commands, so the calls themselves are searched for a
  // MAC write and for a flash step.
  for (const Call& call : rig.lib.calls) {
    EXPECT_NE(call.op, "flash_file");
    EXPECT_FALSE(call.op == "mac_address" && call.arg == 1);
  }
  // A refusal leaves the record as it was: no stage and no failure is added, so the update can
  // still be restored later.
  EXPECT_THAT(rig.record.log, IsEmpty());
}

// Applies one change to a fresh programmed update, so each case shows only what sets it apart.
// With withLock set to false, for example, the text lacks the lock line and everything else stays
// valid.
RecordedLines with(std::function<void(RecordedLines&)> change) {
  RecordedLines u = programmedUpdate();
  change(u);
  return u;
}

// The exit status groups the cases. NothingToDo is for a record that leaves nothing to restore,
// Usage for a command line that has to name an update or give --yes, and Untouched for a record,
// unit or answer that does not allow the write. The same record without stages is told apart by
// --record: named as "1" it gets its own reason, unnamed it is simply not among the unfinished
// updates.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RestoreRefusal,
    ::testing::Values(
        RefusalCase{"verified", lines(with([](RecordedLines& u) {
                      u.stages = {"flash started", "programmed",
                                  "identity restored", "saved", "verified"};
                    })),
                    "1", kErasedIdn, "00:00:00", Exit::NothingToDo,
                    "was verified"},
        RefusalCase{"never_programmed",
                    lines(with([](RecordedLines& u) { u.stages = {}; })), "1",
                    kErasedIdn, "00:00:00", Exit::NothingToDo,
                    "never started programming"},
        RefusalCase{"nothing_unfinished",
                    lines(with([](RecordedLines& u) { u.stages = {}; })), "",
                    kErasedIdn, "00:00:00", Exit::NothingToDo,
                    "no unfinished update"},
        RefusalCase{"no_such_update", lines(programmedUpdate()), "2",
                    kErasedIdn, "00:00:00", Exit::Usage, "no update 2"},
        // Two values of one field: neither can be trusted.
        RefusalCase{"a_value_given_twice",
                    lines(programmedUpdate()) +
                        "20261216-101530-4242 2026-12-16T10:15:31+0100 serial "
                        "\"7654321\"\n",
                    "1", kErasedIdn, "00:00:00", Exit::Untouched,
                    "given twice"},
        RefusalCase{"a_value_missing",
                    lines(with([](RecordedLines& u) { u.withLock = false; })),
                    "", kErasedIdn, "00:00:00", Exit::Untouched,
                    "lacks a captured value"},
        RefusalCase{"another_model", lines(with([](RecordedLines& u) {
                      // Only the model differs, 5231 for 5246; the serial number is the usual one.
                      // A matching serial must not be enough to let the update through.
                      u.identity =
                          "Kelvra Electronics, 5231, 1234567,Rev 00.02 Ver "
                          "10.06.30";
                    })),
                    "", kErasedIdn, "00:00:00", Exit::Untouched,
                    "another model"},
        // A line feed in a value would send the unit a command of its own.
        RefusalCase{"a_line_feed_in_a_value", lines(with([](RecordedLines& u) {
                      // The user identity is sent behind "CAL:IDN ", so this value would end that
                      // command after "Bench 7" and go on with "CAL:LOCK 0", which clears the
                      // calibration lock.
                      u.user = "Bench 7\nCAL:LOCK 0";
                    })),
                    "", kErasedIdn, "00:00:00", Exit::Untouched,
                    "no unit gives"},
        RefusalCase{
            "a_mac_too_long_for_its_buffer",
            lines(with([](RecordedLines& u) { u.mac = "0A:1B:2C:3D:4E"; })), "",
            kErasedIdn, "00:00:00", Exit::Untouched, "no unit gives"},
        RefusalCase{"another_unit", lines(programmedUpdate()), "",
                    "Kelvra Electronics, 5246, 7654321,Rev 00.03 Ver 10.08.25",
                    "3C:4D:5E", Exit::Untouched,
                    "not the unit of any unfinished update"},
        RefusalCase{"another_unit_than_the_named_one",
                    lines(programmedUpdate()), "1",
                    "Kelvra Electronics, 5246, 7654321,Rev 00.03 Ver 10.08.25",
                    "3C:4D:5E", Exit::Untouched,
                    "not the unit of update 20261216-101530-4242"},
        RefusalCase{"not_confirmed", lines(programmedUpdate()), "1", kErasedIdn,
                    "00:00:00", Exit::Untouched, "Not confirmed",
                    AnswerFlags{false, true, {}}, "no"},
        // An erased unit: --yes does not say which update it is.
        RefusalCase{"erased_not_named", lines(programmedUpdate()), "",
                    kErasedIdn, "00:00:00", Exit::Usage,
                    "--record 20261216-101530-4242: serial 1234567"},
        RefusalCase{"erased_another_serial_typed", lines(programmedUpdate()),
                    "", kErasedIdn, "00:00:00", Exit::Untouched,
                    "No update of the record was picked",
                    AnswerFlags{true, true, {}}, "7654321"},
        RefusalCase{"nothing_to_ask_with", lines(programmedUpdate()), "",
                    kErasedIdn, "00:00:00", Exit::Usage, "--yes",
                    AnswerFlags{false, true, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The units that a restore accepts. They differ in how much of their identity is left, and so in
// whether --record has to name the update.
struct AcceptedCase {
  const char* name;
  std::string unitIdn;
  std::string unitMac;
  std::string which;  // --record: an erased unit's update is named
};

class RestoreRun : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(RestoreRun, WritesTheRecordedIdentityBackAndVerifies) {
  ConsoleRig rig(kAnswered);
  rig.unitAnswers(GetParam().unitIdn);
  rig.lib.mac = GetParam().unitMac;
  // Without this the fake would keep its old MAC, and the verification at the end would read
  // 00:00:00 where 0A:1B:2C was written.
  unitTakesItsIdentity(rig);
  const auto o = gw::console::runRestore(rig.driver, rig.events, rig.answers,
                                         historyOf(lines(programmedUpdate())),
                                         GetParam().which);
  EXPECT_EQ(o.exit, Exit::Verified) << o.message << "\n" << rig.err.str();
  const auto cmds = rig.commands();
  // The lost run may have set the lock again: it is cleared first.
  ASSERT_GE(cmds.size(), 4u);
  // The order matters here: the unit is identified before anything is sent, and the lock is
  // cleared before the first identity value is written. The size check above keeps begin() + 4
  // within the list.
  EXPECT_THAT(
      std::vector<std::string>(cmds.begin(), cmds.begin() + 4),
      ElementsAre("DIAG:IDN?", "DIAG:IDN?", "CAL:LOCK 0", "DIAG:REV 00.03"));
  EXPECT_THAT(cmds, Contains("DIAG:SN 1234567"));
  EXPECT_THAT(cmds, Contains("CAL:IDN Bench 7 gateway"));
  // The lock goes back to the recorded value 1, although this run itself cleared it on the way.
  EXPECT_THAT(cmds, Contains("CAL:LOCK 1"));
  EXPECT_EQ(rig.lib.mac, "0A:1B:2C");
  // Its stages go to the same update of the record.
  EXPECT_THAT(rig.record.log,
              ElementsAre("stage 20261216-101530-4242 identity restored",
                          "stage 20261216-101530-4242 saved",
                          "stage 20261216-101530-4242 verified"));
  // The operator can read every value that is written back, and compare it with the unit's label.
  EXPECT_THAT(rig.outLines(),
              Contains(StartsWith("* Write back: revision 00.03, serial "
                                  "1234567, MAC 0A:1B:2C, user identity "
                                  "\"Bench 7 gateway\", calibration lock 1")));
  // The record already says "programmed", so a restore must not flash the unit a second time.
  EXPECT_TRUE(rig.lib.callsOf("flash_file").empty());
}

// An erased unit has nothing to match, so its update is named, by id or by its number in the
// history. With serial 1234567 back, the update is found without --record even while the MAC is
// still 00:00:00. A unit that has its whole identity is still written and verified, because the
// record lacks "verified".
INSTANTIATE_TEST_SUITE_P(
    Units, RestoreRun,
    ::testing::Values(
        AcceptedCase{"erased_named", kErasedIdn, "00:00:00",
                     "20261216-101530-4242"},
        AcceptedCase{"erased_by_number", kErasedIdn, "00:00:00", "1"},
        AcceptedCase{"half_restored", kRestoredIdn, "00:00:00", ""},
        AcceptedCase{"whole_but_not_verified", kUnitIdn, "0A:1B:2C", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestoreRun, AFlashThatDidNotFinishIsProgrammedAgainFirst) {
  ConsoleRig rig(kAnswered);
  rig.unitAnswers(kErasedIdn);
  rig.lib.mac = "00:00:00";
  unitTakesItsIdentity(rig);
  RecordedLines u;
  u.stages = {"flash started"};
  const auto o = gw::console::runRestore(rig.driver, rig.events, rig.answers,
                                         historyOf(lines(u)), "1");
  EXPECT_EQ(o.exit, Exit::Verified) << o.message << "\n" << rig.err.str();
  // The flash runs in full, three image files and the web pages, and does not try to go on from
  // where the lost run stopped.
  EXPECT_EQ(rig.lib.callsOf("flash_file").size(), 3u);
  EXPECT_EQ(rig.lib.callsOf("flash_webservice").size(), 1u);
  EXPECT_THAT(rig.outLines(),
              Contains("Programming not finished: press Prgm Flash again."));
  // Its flash started long ago: that is not written again.
  EXPECT_THAT(rig.record.log,
              ElementsAre("stage 20261216-101530-4242 programmed",
                          "stage 20261216-101530-4242 identity restored",
                          "stage 20261216-101530-4242 saved",
                          "stage 20261216-101530-4242 verified"));
}

// The serial number goes into both its own field and the identity text, so that the two agree as
// they would for a real unit. The id has to differ between updates, since it is what tells their
// lines apart in one record.
RecordedLines unitUpdate(const std::string& id, const std::string& serial,
                         const std::string& mac) {
  RecordedLines u = programmedUpdate();
  u.id = id;
  u.serial = serial;
  u.mac = mac;
  u.identity =
      "Kelvra Electronics, 5246, " + serial + ",Rev 00.02 Ver 10.06.30";
  return u;
}

// An empty says matches every message, so the cases that are expected to write are judged by their
// exit status and the serial number sent.
struct ChoiceCase {
  const char* name;
  std::string unitIdn;
  std::string unitMac;
  Exit exit;
  std::string serialWritten;  // empty: nothing written
  const char* says;
};

class RestoreChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Without --record, two interrupted updates of two units: each unit gets
// its own identity back, and an erased unit that could be either gets
// nothing until the operator names its update.
TEST_P(RestoreChoice, TakesTheUpdateOfTheUnitThatAnswers) {
  const ChoiceCase& c = GetParam();
  // unitTakesItsIdentity is left out on purpose of the cases: the fake's MAC stays what the case
  // gives. A unit that already has 0A:1B:2C verifies, while one at 00:00:00 is written to but
  // fails the check and ends as AfterFlash.
  ConsoleRig rig(kAnswered);
  rig.unitAnswers(c.unitIdn);
  rig.lib.mac = c.unitMac;
  // The two updates are simply joined as text; historyOf puts one header in front of both.
  const std::string record = lines(unitUpdate("a", "1234567", "0A:1B:2C")) +
                             lines(unitUpdate("b", "7654321", "3C:4D:5E"));
  const auto o = gw::console::runRestore(rig.driver, rig.events, rig.answers,
                                         historyOf(record), "");
  EXPECT_EQ(o.exit, c.exit) << o.message;
  EXPECT_THAT(o.message, HasSubstr(c.says));
  const auto cmds = rig.commands();
  // Where no serial number is expected, the identity query is the only command allowed, so a wrong
  // guess between the two updates would show here.
  if (c.serialWritten.empty())
    EXPECT_THAT(cmds, Each(std::string("DIAG:IDN?")));
  else
    EXPECT_THAT(cmds, Contains("DIAG:SN " + c.serialWritten));
}

// Either the serial number or the MAC is enough to pick the update. With both erased, a or b would
// fit, so the run ends with Usage and lists the updates to name. A unit that has a different
// serial and MAC is refused outright.
INSTANTIATE_TEST_SUITE_P(
    Units, RestoreChoice,
    ::testing::Values(
        ChoiceCase{"serial_and_mac_of_the_first",
                   "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver 10.08.25",
                   "0A:1B:2C", Exit::Verified, "1234567", ""},
        // The fake unit keeps the MAC it has: the verification fails.
        ChoiceCase{"serial_of_the_second_mac_erased",
                   "Kelvra Electronics, 5246, 7654321,Rev 00.03 Ver 10.08.25",
                   "00:00:00", Exit::AfterFlash, "7654321", ""},
        ChoiceCase{"mac_of_the_first_serial_erased", kErasedIdn, "0A:1B:2C",
                   Exit::Verified, "1234567", ""},
        ChoiceCase{"erased_could_be_either", kErasedIdn, "00:00:00",
                   Exit::Usage, "", "--record a: serial 1234567"},
        ChoiceCase{"neither",
                   "Kelvra Electronics, 5246, 5555555,Rev 00.02 Ver "
                   "10.06.30",
                   "55:55:55", Exit::Untouched, "",
                   "not the unit of any unfinished update"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestoreRun, AFailureAfterWritingPointsToRestoreAgain) {
  ConsoleRig rig(kAnswered);
  rig.unitAnswers(kErasedIdn);
  rig.lib.mac = "00:00:00";
  // Scripted replies are used up in the order of the calls, so the error 110 has to stand third to
  // hit the write. One more read of the MAC before it would move the failure to another step.
  rig.lib.script("mac_address", {0, {}});    // restore's look at the unit
  rig.lib.script("mac_address", {0, {}});    // the link's own-unit check
  rig.lib.script("mac_address", {110, {}});  // the write back
  const auto o =
      gw::console::runRestore(rig.driver, rig.events, rig.answers,
                              historyOf(lines(programmedUpdate())), "1");
  // This run flashes nothing itself, but the unit was programmed earlier and is still without its
  // identity, so the status is the one for a unit left unfinished.
  EXPECT_EQ(o.exit, Exit::AfterFlash);
  // The update was picked as "1", yet the command names the full id, which stays right even if the
  // numbering changes.
  EXPECT_EQ(o.finishCommand,
            "gateway-update-cli restore --record 20261216-101530-4242");
  EXPECT_THAT(rig.errLines(),
              Contains("error: Device MAC address write Error 110"));
}

}  // namespace
}  // namespace gw::test
