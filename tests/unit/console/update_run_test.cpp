// The update command through the handlers on the fakes: each way a run can
// end, with the exit status a script relies on.
#include "console/update_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/unit/console/console_rig.h"

namespace gw::test {
namespace {

using gw::console::AnswerFlags;
using gw::console::Exit;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// With the first flag set, the warning is answered by the --yes option. The row that cancels on
// the terminal clears it, so that the typed answer is the one that counts.
const AnswerFlags kAnswered{true, true};

struct RunCase {
  const char* name;
  // Runs after the unit has been set up to answer, so a row states only what differs from a run
  // that ends well.
  std::function<void(ConsoleRig&)> arrange;
  Exit exit;
  bool flashes;  // a flash step was called
  const char* says;
  AnswerFlags flags = kAnswered;
  const char* address = "192.168.0.254";
};

class UpdateRun : public ::testing::TestWithParam<RunCase> {};

// Runs the whole command once per row: the rig gets the row's flags and address, the unit is made
// to answer, the row then spoils one thing, and the outcome is compared.
TEST_P(UpdateRun, EndsWithItsExitStatus) {
  const RunCase& c = GetParam();
  ConsoleRig rig(c.flags, c.address);
  rig.unitAnswers();
  c.arrange(rig);
  const auto o = gw::console::runUpdate(rig.driver, rig.events, rig.answers);
  EXPECT_EQ(o.exit, c.exit) << o.message;
  EXPECT_THAT(o.message, HasSubstr(c.says));
  // A step that fails still counts as called. This is why boot_image_missing has flashes set
  // although it ends as Untouched.
  EXPECT_EQ(rig.lib.callsOf("flash_file").empty(), !c.flashes);
  // The session ends as Exit ends it, and a lock that the first link
  // cleared is set again when nothing was programmed.
  EXPECT_TRUE(rig.view.quitAsked());
  const auto cmds = rig.commands();
  // A run that never sent CAL:LOCK 0 has no lock to set again, so it is left out here. Otherwise
  // the lock must be the very last command, as one sent after it would reach a locked unit.
  if (!c.flashes && std::count(cmds.begin(), cmds.end(), "CAL:LOCK 0") > 0) {
    EXPECT_EQ(cmds.back(), "CAL:LOCK 1");
  }
  // After a flash the operator has to finish by hand, so the message itself must hold the full
  // restore command with the id of this run's record.
  if (c.exit == Exit::AfterFlash) {
    EXPECT_EQ(o.updateId, "u1");
    EXPECT_EQ(o.finishCommand, "gateway-update-cli restore --record u1");
    EXPECT_THAT(o.message, HasSubstr(o.finishCommand));
  }
}

void nothing(ConsoleRig&) {}

// Replaces the identity that unitAnswers set up, so it has to be called after it. The 0 is the
// call's status and the line end is part of the reply.
void idn(ConsoleRig& rig, const std::string& identity) {
  rig.lib.queryReplies["DIAG:IDN?"] = {0, identity + "\n"};
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, UpdateRun,
    ::testing::Values(
        RunCase{"verified", nothing, Exit::Verified, true, "verified"},
        RunCase{"firmware_current",
                [](ConsoleRig& r) {
                  // Ver 10.08.25 is the firmware that a finished run reports as 100825, so there
                  // is nothing left to program.
                  idn(r,
                      "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver "
                      "10.08.25");
                },
                Exit::NothingToDo, false, "already"},
        RunCase{"firmware_newer",
                [](ConsoleRig& r) {
                  // Ver 11.01.05 is later than the 10.08.25 of the update; the run must not put
                  // older firmware on the unit.
                  idn(r,
                      "Kelvra Electronics, 5246, 1234567,Rev 00.04 Ver "
                      "11.01.05");
                },
                Exit::NothingToDo, false, "does not update this unit"},
        RunCase{"another_model",
                [](ConsoleRig& r) {
                  // The version 10.06.30 is older than the update, so it is the model 5231 that
                  // has to stop the run.
                  idn(r,
                      "Kelvra Electronics, 5231, 1234567,Rev 00.02 Ver "
                      "10.06.30");
                },
                Exit::NothingToDo, false, "does not update this unit"},
        RunCase{"another_maker",
                [](ConsoleRig& r) {
                  // The model is 5246 as in the firmware rows. Only the maker differs, and the
                  // message has to say so.
                  idn(r, "Acme, 5246, 1234567,Rev 00.02 Ver 10.06.30");
                },
                Exit::NothingToDo, false, "does not answer as a Kelvra"},
        RunCase{"another_address", nothing, Exit::Untouched, false,
                "No link was made to 192.168.0.10", kAnswered, "192.168.0.10"},
        RunCase{"link_fails",
                [](ConsoleRig& r) {
                  // A default status holds for each create_link, so trying again does not help,
                  // unlike in the last row, where a single call is refused.
                  r.lib.setDefault("create_link", {-4, {}});
                },
                Exit::Untouched, false, "The link failed"},
        RunCase{"lock_reply_unreadable",
                [](ConsoleRig& r) {
                  // The reply is neither 0 nor 1. Without a known lock state the run could not put
                  // the lock back, so it must stop before any flash step.
                  r.lib.queryReplies["CAL:LOCK?"] = {0, "0.5\n"};
                },
                Exit::Untouched, false, "unit check failed"},
        RunCase{"boot_image_missing",
                [](ConsoleRig& r) {
                  // The first flash_file fails with -20. The step was called, yet nothing was
                  // programmed, so a script may simply run the update again.
                  r.lib.script("flash_file", {-20, {}});
                },
                Exit::Untouched, true, "before anything reached the unit"},
        RunCase{"factory_step_fails_at_the_unit",
                [](ConsoleRig& r) {
                  // The first flash_file succeeds and the second returns 105. The unit then holds
                  // part of the update, so the same kind of failed step now ends as AfterFlash.
                  r.lib.script("flash_file", {0, {}});
                  r.lib.script("flash_file", {105, {}});
                },
                Exit::AfterFlash, true, "Programming did not finish"},
        RunCase{"web_pages_fail",
                [](ConsoleRig& r) {
                  // The flash_file calls keep their good default status here, so the run gets as
                  // far as the web pages before it fails.
                  r.lib.script("flash_webservice", {110, {}});
                },
                Exit::AfterFlash, true, "Programming did not finish"},
        RunCase{"warning_cancelled_on_the_terminal",
                [](ConsoleRig& r) {
                  // Both lines are needed along with the cleared first flag: the answer is read
                  // from a terminal, and the word typed there is not OK.
                  r.terminal.isTerminal = true;
                  r.terminal.typed = {"cancel"};
                },
                Exit::Untouched, false, "not answered OK",
                AnswerFlags{false, true}},
        RunCase{"record_not_written",
                [](ConsoleRig& r) { r.record.failing = true; }, Exit::Untouched,
                false, "update record could not be written"},
        RunCase{"unit_does_not_come_back",
                [](ConsoleRig& r) {
                  // Emptying the list of servers at the reboot makes the later searches find
                  // nothing, until the wait of 30 s runs out.
                  r.lib.onCall = [&r](const Call& call) {
                    if (call.op == "reboot") r.lib.servers.clear();
                  };
                },
                Exit::AfterFlash, true, "did not answer within 30 s"},
        RunCase{"identity_not_restored",
                [](ConsoleRig& r) {
                  // Scripted replies are used up in the order of the calls, so a new mac_address
                  // call before the write back would shift the failure to another step.
                  r.lib.script("mac_address", {0, {}});    // first link
                  r.lib.script("mac_address", {110, {}});  // the write back
                },
                Exit::AfterFlash, true, "identity was not restored"},
        RunCase{"verification_reads_another_mac",
                [](ConsoleRig& r) {
                  // The first two replies serve the first link and the write back as in the row
                  // above. The third answers the verification with a MAC that is not the unit's
                  // own.
                  r.lib.script("mac_address", {0, {}});
                  r.lib.script("mac_address", {0, {}});
                  r.lib.script("mac_address", {0, "0A:1B:FF"});
                },
                Exit::AfterFlash, true, "not verified"},
        // The unit answers searches before its links: the link is tried
        // again, as an operator would click again.
        RunCase{"link_refused_once_after_the_reboot",
                [](ConsoleRig& r) {
                  // The third create_link gets -4 and the fourth gets 0, so one more try is enough
                  // to go on to Verified.
                  for (int s : {0, 0, -4, 0, 0, 0, 0})
                    r.lib.script("create_link", {s, {}});
                },
                Exit::Verified, true, "verified"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the first and the last line are held to their place; the lines between need only be there,
// so new progress lines do not break the test.
TEST(UpdateRun, PrintsTheStepsAndTheWindowsLinesOnStandardOutput) {
  ConsoleRig rig(kAnswered);
  rig.unitAnswers();
  gw::console::runUpdate(rig.driver, rig.events, rig.answers);
  const auto out = rig.outLines();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "== Find Server");
  EXPECT_THAT(out, Contains("== Prgm Flash"));
  EXPECT_THAT(out, Contains("[WARNING!] This process will replace all 5217 "
                            "program files.  Any interruption or power "
                            "failure during the process may damage your unit"));
  EXPECT_THAT(out, Contains("  -> OK (--yes)"));
  EXPECT_THAT(out, Contains("Server Response: Bench 7 gateway"));
  EXPECT_EQ(std::count(out.begin(), out.end(), "Changes saved"), 2)
      << "once per save and reboot";
  // The 100825 here is the version date 10.08.25 written without its points.
  EXPECT_EQ(out.back(),
            "The unit runs firmware 100825 with its identity restored and "
            "verified.");
  EXPECT_THAT(rig.errLines(), IsEmpty());
  // The order is part of the check: the record is begun, and the start of the flash noted, before
  // the unit counts as programmed, so a run that breaks off leaves a record to restore from.
  EXPECT_THAT(rig.record.log,
              ElementsAre("began u1", "stage u1 flash started",
                          "stage u1 programmed", "stage u1 identity restored",
                          "stage u1 saved", "stage u1 verified"));
}

// Both the identity and the MAC are blank here. The exit status alone would read as a unit that
// needs no work, so the message has to point to the restore command.
TEST(UpdateRun, AnErasedUnitWithNothingToDoPointsToRestore) {
  ConsoleRig rig(kAnswered);
  rig.unitAnswers(kErasedIdn);
  rig.lib.mac = "00:00:00";
  const auto o = gw::console::runUpdate(rig.driver, rig.events, rig.answers);
  EXPECT_EQ(o.exit, Exit::NothingToDo);
  EXPECT_THAT(o.message, HasSubstr("looks erased"));
  EXPECT_THAT(o.message, HasSubstr("gateway-update-cli restore"));
}

}  // namespace
}  // namespace gw::test
