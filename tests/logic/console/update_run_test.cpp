// The update command through the handlers on the fakes: each way a run can
// end, with the exit status a script relies on.
#include "console/update_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "core/buffer_text.h"
#include "tests/logic/console/console_rig.h"

namespace gw::test {
namespace {

using gw::console::AnswerFlags;
using gw::console::Exit;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const AnswerFlags kAnswered{true, true, {}};

struct RunCase {
  const char* name;
  std::function<void(ConsoleRig&)> arrange;
  Exit exit;
  bool flashes;  // a flash step was called
  const char* says;
  AnswerFlags flags = kAnswered;
  const char* address = "192.168.0.254";
};

class UpdateRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(UpdateRun, EndsWithItsExitStatus) {
  const RunCase& c = GetParam();
  ConsoleRig rig(c.flags, c.address);
  rig.unitAnswers();
  c.arrange(rig);
  const auto o = gw::console::runUpdate(rig.driver, rig.events, rig.answers);
  EXPECT_EQ(o.exit, c.exit) << o.message;
  EXPECT_THAT(o.message, HasSubstr(c.says));
  EXPECT_EQ(rig.lib.callsOf("flash_file").empty(), !c.flashes);
  // The session ends as Exit ends it, and a lock that the first link
  // cleared is set again when nothing was programmed.
  EXPECT_TRUE(rig.view.quitAsked());
  const auto cmds = rig.commands();
  if (!c.flashes && std::count(cmds.begin(), cmds.end(), "CAL:LOCK 0") > 0) {
    EXPECT_EQ(cmds.back(), "CAL:LOCK 1");
  }
  if (c.exit == Exit::AfterFlash) {
    EXPECT_EQ(o.updateId, "u1");
    EXPECT_EQ(o.finishCommand, "gateway-update-cli restore --record u1");
    EXPECT_THAT(o.message, HasSubstr(o.finishCommand));
  }
}

void nothing(ConsoleRig&) {}

void idn(ConsoleRig& rig, const std::string& identity) {
  rig.lib.queryReplies["DIAG:IDN?"] = {0, identity + "\n"};
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, UpdateRun,
    ::testing::Values(
        RunCase{"verified", nothing, Exit::Verified, true, "verified"},
        RunCase{"firmware_current",
                [](ConsoleRig& r) {
                  idn(r,
                      "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver "
                      "10.08.25");
                },
                Exit::NothingToDo, false, "already"},
        RunCase{"firmware_newer",
                [](ConsoleRig& r) {
                  idn(r,
                      "Kelvra Electronics, 5246, 1234567,Rev 00.04 Ver "
                      "11.01.05");
                },
                Exit::NothingToDo, false, "does not update this unit"},
        RunCase{"another_model",
                [](ConsoleRig& r) {
                  idn(r,
                      "Kelvra Electronics, 5231, 1234567,Rev 00.02 Ver "
                      "10.06.30");
                },
                Exit::NothingToDo, false, "does not update this unit"},
        RunCase{"another_maker",
                [](ConsoleRig& r) {
                  idn(r, "Acme, 5246, 1234567,Rev 00.02 Ver 10.06.30");
                },
                Exit::NothingToDo, false, "does not answer as a Kelvra"},
        RunCase{"another_address", nothing, Exit::Untouched, false,
                "No link was made to 192.168.0.10", kAnswered, "192.168.0.10"},
        RunCase{"link_fails",
                [](ConsoleRig& r) {
                  r.lib.setDefault("create_link", {-4, {}});
                },
                Exit::Untouched, false, "No link was made"},
        RunCase{"lock_reply_unreadable",
                [](ConsoleRig& r) {
                  r.lib.queryReplies["CAL:LOCK?"] = {0, "0.5\n"};
                },
                Exit::Untouched, false, "unit check failed"},
        RunCase{"boot_image_missing",
                [](ConsoleRig& r) {
                  r.lib.script("flash_file", {-20, {}});
                },
                Exit::Untouched, true, "before anything reached the unit"},
        RunCase{"factory_step_fails_at_the_unit",
                [](ConsoleRig& r) {
                  r.lib.script("flash_file", {0, {}});
                  r.lib.script("flash_file", {105, {}});
                },
                Exit::AfterFlash, true, "Programming did not finish"},
        RunCase{"web_pages_fail",
                [](ConsoleRig& r) {
                  r.lib.script("flash_webservice", {110, {}});
                },
                Exit::AfterFlash, true, "Programming did not finish"},
        RunCase{"warning_cancelled_on_the_terminal",
                [](ConsoleRig& r) {
                  r.terminal.isTerminal = true;
                  r.terminal.typed = {"cancel"};
                },
                Exit::Untouched, false, "not answered OK",
                AnswerFlags{false, true, {}}},
        RunCase{"record_not_written",
                [](ConsoleRig& r) { r.record.failing = true; }, Exit::Untouched,
                false, "update record could not be written"},
        RunCase{"unit_does_not_come_back",
                [](ConsoleRig& r) {
                  r.lib.onCall = [&r](const Call& call) {
                    if (call.op == "reboot") r.lib.servers.clear();
                  };
                },
                Exit::AfterFlash, true, "did not answer within 30 s"},
        RunCase{"identity_not_restored",
                [](ConsoleRig& r) {
                  r.lib.script("mac_address", {0, {}});    // first link
                  r.lib.script("mac_address", {0, {}});    // Prgm Flash's
                  r.lib.script("mac_address", {0, {}});    // whose unit
                  r.lib.script("mac_address", {110, {}});  // the write back
                },
                Exit::AfterFlash, true, "identity was not restored"},
        RunCase{"verification_reads_another_mac",
                [](ConsoleRig& r) {
                  r.lib.script("mac_address", {0, {}});  // first link
                  r.lib.script("mac_address", {0, {}});  // Prgm Flash's
                  r.lib.script("mac_address", {0, {}});  // whose unit
                  r.lib.script("mac_address", {0, {}});  // written back
                  r.lib.script("mac_address", {0, "0A:1B:FF"});
                },
                Exit::AfterFlash, true, "not verified"},
        // The unit answers searches before its links: the link is tried
        // again, as an operator would click again.
        RunCase{"link_refused_once_after_the_reboot",
                [](ConsoleRig& r) {
                  for (int s : {0, 0, -4, 0, 0, 0, 0})
                    r.lib.script("create_link", {s, {}});
                },
                Exit::Verified, true, "verified"}),
    [](const auto& info) { return std::string(info.param.name); });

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
  EXPECT_EQ(out.back(),
            "The unit runs firmware 100825 with its identity restored and "
            "verified.");
  EXPECT_THAT(rig.errLines(), IsEmpty());
  EXPECT_THAT(rig.record.log,
              ElementsAre("began u1", "lock u1 1", "lock-change u1 cleared",
                          "user-identity u1", "mac u1 0A:1B:2C",
                          "stage u1 flash started", "stage u1 programmed",
                          "stage u1 identity restored", "stage u1 saved",
                          "stage u1 verified"));
}

// While the unit reboots a search finds nobody, as expected: a note, not
// an error; a search that finds nobody when the unit should be there is one.
// The whole release is checked before the first link, which clears the
// unit's calibration lock: a file that fails sends nothing at all.
struct ReleaseCase {
  const char* name;
  std::string file;
  std::optional<bool> webPages;
  Exit exit;
};

class ReleaseFirst : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ReleaseFirst, IsCheckedBeforeTheUnitIsTouched) {
  const ReleaseCase& c = GetParam();
  gw::console::AnswerFlags flags = kAnswered;
  flags.webPages = c.webPages;
  ConsoleRig rig(flags);
  rig.unitAnswers();
  rig.program.releaseFolder = "/release";
  rig.lib.badFiles[c.file] = -25;
  const auto o = gw::console::runUpdate(rig.driver, rig.events, rig.answers);
  EXPECT_EQ(o.exit, c.exit) << o.message;
  if (c.exit == Exit::Untouched) {
    EXPECT_THAT(rig.lib.calls, IsEmpty());
    EXPECT_THAT(o.message, HasSubstr(c.file + " in /release: status -25"));
  } else {
    EXPECT_THAT(rig.lib.callsOf("flash_webservice"), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReleaseFirst,
    ::testing::Values(
        ReleaseCase{"an_image", "M5246Relr3.bin", false, Exit::Untouched},
        ReleaseCase{"a_page_wanted", "config.html", true, Exit::Untouched},
        // Not wanted: the update goes on, and its pages are not loaded.
        ReleaseCase{"a_page_not_wanted", "config.html", false, Exit::Verified}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateRun, NobodyFoundWhileTheUnitRebootsIsANoteNotAnError) {
  ConsoleRig rig(kAnswered);
  rig.unitAnswers();
  int searchesAway = 0;
  rig.lib.onCall = [&](const Call& call) {
    if (call.op == "reboot") {
      rig.lib.servers.clear();
      searchesAway = 2;
    } else if (call.op == "findVXIserver" && call.arg == 0 &&
               searchesAway > 0 && --searchesAway == 0) {
      rig.lib.servers = {"192.168.0.254"};
    }
  };
  EXPECT_EQ(gw::console::runUpdate(rig.driver, rig.events, rig.answers).exit,
            Exit::Verified);
  EXPECT_THAT(rig.outLines(),
              Contains("* No Servers found (the unit is not back yet; "
                       "searching again)"));
  EXPECT_THAT(rig.errLines(), IsEmpty());

  ConsoleRig absent(kAnswered);
  absent.unitAnswers();
  absent.lib.servers.clear();
  gw::console::runUpdate(absent.driver, absent.events, absent.answers);
  EXPECT_THAT(absent.errLines(), Contains("error: No Servers found"));
}

struct ProbeCase {
  const char* name;
  bool probeAnswers;  // the unit answers at its address once it is back
  bool searchFinds;   // and searches list it once it is back
  Exit exit;
  double lateBy;  // the most a search that found it came after its return
};

class Probing : public ::testing::TestWithParam<ProbeCase> {};

// While the unit reboots (3 s here), its address is asked directly before
// each search, in the time a rest between searches took: the search that
// finds the unit starts as it answers instead of up to a rest later.  The
// search still decides: a unit that the probe cannot reach is found at the
// pace of before, and a probe's answer alone links nothing.
TEST_P(Probing, AsksTheAddressBeforeEachSearch) {
  const ProbeCase& c = GetParam();
  ConsoleRig rig(kAnswered);
  rig.unitAnswers();
  double backAt = 0;
  double lateBy = 0;
  int linksAfterAReboot = 0;
  rig.lib.onCall = [&](const Call& call) {
    if (call.op == "reboot") backAt = rig.clock.now + 3.0;
    if (call.op == "create_link" && backAt > 0) ++linksAfterAReboot;
    if (call.op != "findVXIserver" || call.arg != 0) return;
    const bool back = rig.clock.now >= backAt && (backAt == 0 || c.searchFinds);
    rig.lib.servers.clear();
    if (back) rig.lib.servers = {"192.168.0.254"};
    if (back && backAt > 0) lateBy = std::max(lateBy, rig.clock.now - backAt);
  };
  std::vector<std::string> probed;
  rig.driver.probeWith([&](const std::string& address, double wait) {
    probed.push_back(address);
    const double until = rig.clock.now + wait;
    if (c.probeAnswers && backAt < until) {
      rig.clock.now = std::max(rig.clock.now, backAt);
      return true;
    }
    rig.clock.now = until;
    return false;
  });
  EXPECT_EQ(gw::console::runUpdate(rig.driver, rig.events, rig.answers).exit,
            c.exit);
  EXPECT_LE(lateBy, c.lateBy);
  ASSERT_FALSE(probed.empty());
  EXPECT_THAT(probed, ::testing::Each(::testing::Eq("192.168.0.254")));
  if (!c.searchFinds) {
    EXPECT_EQ(linksAfterAReboot, 0);
  }
}

// The rig's clock moves 0.05 s at each reading: a few readings pass
// between a probe's answer and the search.
INSTANTIATE_TEST_SUITE_P(
    UpdateRun, Probing,
    ::testing::Values(
        ProbeCase{"unit_answers_when_back", true, true, Exit::Verified, 0.2},
        // A stale neighbour entry after the unit's address changed: only
        // the broadcast search reaches it, every half second as before.
        ProbeCase{"probe_never_answered", false, true, Exit::Verified, 0.7},
        ProbeCase{"probe_answered_but_no_search_finds_it", true, false,
                  Exit::AfterFlash, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct InterruptCase {
  const char* name;
  std::string atCall;  // the interrupt comes during this call
  std::string atText;  // of this file, command or name; empty: the first
  Exit exit;
  bool lockSetAgain;  // "CAL:LOCK 1" is the last command
};

class Interrupted : public ::testing::TestWithParam<InterruptCase> {};

// Ctrl-C or SIGTERM: the call under way ends, no other starts but Exit's,
// and the status says what the unit may hold.
TEST_P(Interrupted, StopsAfterTheCallUnderWay) {
  const InterruptCase& c = GetParam();
  ConsoleRig rig(kAnswered);
  rig.unitAnswers();
  rig.lib.onCall = [&](const Call& call) {
    if (call.op == c.atCall &&
        (c.atText.empty() || call.text.find(c.atText) != std::string::npos))
      rig.interruptNow = true;
  };
  const auto o = gw::console::runUpdate(rig.driver, rig.events, rig.answers);
  EXPECT_EQ(o.exit, c.exit) << o.message;
  EXPECT_THAT(o.message, HasSubstr("Interrupted"));
  // Nothing after the interrupted call but Exit's own.
  std::size_t at = 0;
  while (at < rig.lib.calls.size() &&
         !(rig.lib.calls[at].op == c.atCall &&
           rig.lib.calls[at].text.find(c.atText) != std::string::npos))
    ++at;
  for (std::size_t i = at + 1; i < rig.lib.calls.size(); ++i)
    EXPECT_NE(rig.lib.calls[i].op, "flash_file") << i;
  const auto cmds = rig.commands();
  ASSERT_FALSE(cmds.empty());
  EXPECT_EQ(cmds.back() == "CAL:LOCK 1", c.lockSetAgain);
  if (c.exit == Exit::AfterFlash) {
    EXPECT_EQ(rig.record.log.back(), "failure u1 Interrupted by the operator");
    EXPECT_THAT(o.message, HasSubstr("gateway-update-cli restore --record"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupted,
    ::testing::Values(
        // The first link cleared the lock: Exit sets it again.
        InterruptCase{"during_the_first_link", "mac_address", "",
                      Exit::Untouched, true},
        InterruptCase{"during_the_boot_step", "flash_file", "M5231ABoot",
                      Exit::AfterFlash, false},
        InterruptCase{"during_the_factory_step", "flash_file", "M5246Relr3",
                      Exit::AfterFlash, false},
        InterruptCase{"waiting_for_the_reboot", "reboot", "", Exit::AfterFlash,
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

gw::core::UnfinishedUpdate heldUpdate(int number, const std::string& serial,
                                      const std::string& mac) {
  gw::core::UnfinishedUpdate u;
  u.number = number;
  u.id = "held-" + std::to_string(number);
  u.began = "2026-12-15T10:00:00+0100";
  u.unit.address = "192.168.0.254";
  u.unit.identity =
      "Kelvra Electronics, 5246, " + serial + ",Rev 00.02 Ver 10.06.30";
  u.unit.serial = serial;
  u.unit.mac = mac;
  u.unit.userIdentity = "Bench " + std::to_string(number);
  u.unit.lock = 1;
  u.programmed = true;
  return u;
}

struct ErasedCase {
  const char* name;
  std::vector<gw::core::UnfinishedUpdate> held;
  gw::console::AnswerFlags flags;
  std::deque<std::string> typed;  // on a terminal; none: no terminal
  Exit exit;
  const char* says;
  std::string serialWritten;  // empty: nothing written
};

class ErasedUnitRun : public ::testing::TestWithParam<ErasedCase> {};

gw::console::AnswerFlags answeredWith(const std::string& record) {
  gw::console::AnswerFlags f = kAnswered;
  f.record = record;
  return f;
}

// An erased unit at the first link: the record's updates that may be its
// are asked about, and only its label answers: the serial number typed on
// a terminal, or --record.  --yes never picks one.
TEST_P(ErasedUnitRun, WritesAnUpdateOnlyWhereTheLabelNamedIt) {
  const ErasedCase& c = GetParam();
  ConsoleRig rig(c.flags);
  rig.terminal.isTerminal = !c.typed.empty();
  rig.terminal.typed = c.typed;
  rig.unitAnswers(kErasedIdn);
  rig.lib.mac = "00:00:00";
  rig.lib.queryReplies["CAL:LOCK?"] = {0, "0\n"};  // what the reflash left
  rig.record.held = c.held;
  rig.lib.onCall = [&rig](const Call& call) {
    if (call.op == "mac_address" && call.arg == 1)
      rig.lib.mac = gw::core::TextBeforeNul(call.buffer);
    if (call.op == "device_write" && call.text.rfind("DIAG:SN ", 0) == 0)
      rig.lib.queryReplies["DIAG:IDN?"] = {0, "Kelvra Electronics, 5246, " +
                                                  call.text.substr(8, 7) +
                                                  ",Rev 00.03 Ver 10.08.25\n"};
  };
  const auto o = gw::console::runUpdate(rig.driver, rig.events, rig.answers);
  EXPECT_EQ(o.exit, c.exit) << o.message;
  EXPECT_THAT(o.message, HasSubstr(c.says));
  EXPECT_TRUE(rig.lib.callsOf("flash_file").empty());
  const auto cmds = rig.commands();
  if (c.serialWritten.empty()) {
    EXPECT_THAT(cmds, ::testing::Each("DIAG:IDN?"));
    EXPECT_TRUE(rig.record.log.empty());
  } else {
    EXPECT_THAT(cmds, Contains("DIAG:SN " + c.serialWritten));
    EXPECT_EQ(rig.record.log.back(), "stage held-1 verified");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, ErasedUnitRun,
    ::testing::Values(ErasedCase{"one_update_yes_alone_writes_nothing",
                                 {heldUpdate(1, "7654321", "3C:4D:5E")},
                                 kAnswered,
                                 {},
                                 Exit::Usage,
                                 "--record held-1: serial 7654321",
                                 ""},
                      ErasedCase{"one_update_named_with_record",
                                 {heldUpdate(1, "7654321", "3C:4D:5E")},
                                 answeredWith("held-1"),
                                 {},
                                 Exit::Verified,
                                 "verified",
                                 "7654321"},
                      ErasedCase{"one_update_serial_typed_from_the_label",
                                 {heldUpdate(1, "7654321", "3C:4D:5E")},
                                 kAnswered,
                                 {"7654321"},
                                 Exit::Verified,
                                 "verified",
                                 "7654321"},
                      ErasedCase{"one_update_another_serial_typed",
                                 {heldUpdate(1, "7654321", "3C:4D:5E")},
                                 kAnswered,
                                 {"5555555", "", ""},
                                 Exit::Untouched,
                                 "No update of the record was picked",
                                 ""},
                      ErasedCase{"two_updates_yes_alone",
                                 {heldUpdate(1, "7654321", "3C:4D:5E"),
                                  heldUpdate(2, "1111111", "11:22:33")},
                                 kAnswered,
                                 {},
                                 Exit::Usage,
                                 "--record held-2: serial 1111111",
                                 ""},
                      ErasedCase{"two_updates_the_older_named",
                                 {heldUpdate(1, "7654321", "3C:4D:5E"),
                                  heldUpdate(2, "1111111", "11:22:33")},
                                 answeredWith("held-1"),
                                 {},
                                 Exit::Verified,
                                 "verified",
                                 "7654321"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nobody recorded this erased unit: the update programs it, says that no
// identity is written back, and ends verified as the unit it is.
TEST(ErasedUnitRun, AnErasedUnitNobodyRecordedIsProgrammedWithNoIdentity) {
  ConsoleRig rig(kAnswered);
  rig.unitAnswers(kErasedIdn);
  rig.lib.mac = "00:00:00";
  rig.lib.queryReplies["CAL:LOCK?"] = {0, "0\n"};
  rig.lib.queryReplies["CAL:IDN?"] = {0, "Manufacturer default\n"};
  const auto o = gw::console::runUpdate(rig.driver, rig.events, rig.answers);
  EXPECT_EQ(o.exit, Exit::Verified) << o.message;
  EXPECT_EQ(rig.lib.callsOf("flash_file").size(), 3u);
  EXPECT_THAT(rig.commands(), Contains("DIAG:SN 0000000"));
  EXPECT_THAT(rig.outLines(),
              Contains("Prgm Flash programs it, writing no identity back."));
}

TEST(ErasedUnitRun, TheChoiceNamesEachUpdateAndTheLabel) {
  ConsoleRig rig(kAnswered);
  rig.unitAnswers(kErasedIdn);
  rig.lib.mac = "00:00:00";
  rig.record.held = {heldUpdate(1, "7654321", "3C:4D:5E"),
                     heldUpdate(2, "1111111", "11:22:33")};
  gw::console::runUpdate(rig.driver, rig.events, rig.answers);
  const std::string out = rig.out.str();
  EXPECT_THAT(out, HasSubstr("[Which unit is this?]"));
  EXPECT_THAT(out, HasSubstr("serial 1111111, MAC 11:22:33"));
  EXPECT_THAT(out, HasSubstr("Read the serial number on the unit's label"));
  // The box's lines as lines on the terminal, not as escaped bytes.
  EXPECT_THAT(out, Not(HasSubstr("\\x0D")));
  EXPECT_THAT(rig.outLines(), Contains("  -> none (no answer)"));
}

}  // namespace
}  // namespace gw::test
