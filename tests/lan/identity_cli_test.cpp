// gateway-update-cli end to end on whose identity goes to the unit that
// answers: a restore cut short, a record that holds another unit's update,
// a second unit at the address, damaged record lines, a serial field
// longer than the program takes, a lock left cleared, an erased unit
// nobody recorded, and an update closed by hand.  Each case says what the
// unit held before and after, the exit status, what the operator read and
// what the record then says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/update_record.h"
#include "record/file_record.h"
#include "tests/lan/cli_fixture.h"
#include "tests/lan/unit_namespace.h"
#include "tests/lan/unit_under_update.h"
#include "tests/support/poll.h"
#include "tests/support/process.h"
#include "tests/support/sim_unit.h"

namespace gw::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// What the factory code image leaves on a unit: the unit that the record
// may or may not know.
UnitProfile erasedUnit() {
  UnitProfile u;
  u.serial = "0000000";
  u.mac = "00:00:00";
  u.locked = false;
  u.userIdn = nullptr;
  u.firmwareDate = "100825";
  u.revision = "00.00";
  return u;
}

// One update as `history --json` lists it.
struct Listed {
  std::string id;
  std::string serial;
  std::string outcome;
};

// A text field of a JSON line; the values read here hold no quotes.
std::string jsonText(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const auto at = line.find(key);
  if (at == std::string::npos) return "<no " + name + ">";
  const auto from = at + key.size();
  return line.substr(from, line.find('"', from) - from);
}

std::vector<std::string> everything(const Ran& ran) {
  std::vector<std::string> said = ran.out;
  said.insert(said.end(), ran.err.begin(), ran.err.end());
  return said;
}

std::size_t lineFeeds(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class IdentityCli : public Cli {
 protected:
  // The record's updates, in the order they began.
  std::vector<Listed> History() {
    const Ran ran = Run({"history", "--json"});
    EXPECT_EQ(ran.status, 0);
    std::vector<Listed> listed;
    for (const std::string& line : ran.out)
      listed.push_back({jsonText(line, "id"), jsonText(line, "serial"),
                        jsonText(line, "outcome")});
    return listed;
  }

  Ran Restore(const std::string& id) {
    return Run({"restore", "--yes", "--web-pages", "yes", "--record", id,
                "--reboot-wait", kRebootWait});
  }

  std::string recordFile() const {
    return recordFolder() + "/update-record.txt";
  }

  // The unit's identity, lock and user identity, live and saved.
  static std::string notHolding(SimUnit& unit, const State& expected) {
    State both;
    for (const auto& [key, value] : expected) {
      both[key] = value;
      both["saved_" + key] = value;
    }
    return differences(unit.state(), both);
  }
};

// The restore was cut once the serial number and MAC address were saved
// back, before the user identity and the lock: the unit shows its own
// serial number and MAC.  The next update finishes that update rather than
// capturing the half-restored unit as if it were whole.
TEST_F(IdentityCli, ARestoreCutOnceSerialAndMacAreBackIsFinishedNotCaptured) {
  StartUnit({"--fault", "cmd@*SAV=slow=3000,once,boot=1"});
  const pid_t update = Start(
      {"update", "--yes", "--web-pages", "yes", "--reboot-wait", kRebootWait});
  ASSERT_GT(update, 0);
  // The first "*SAV 0" of the restore is carried out, its answer held
  // back: the program is killed while it waits for it.
  const bool saved = pollUntil(
      [&] {
        State a = unit_->state();
        return (a["reboots"] == "1" && a["saved_serial"] == "7654321" &&
                a["saved_mac"] == "3C:4D:5E") ||
               reap(update).has_value();
      },
      std::chrono::seconds(60));
  ::kill(update, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(update, &status, 0), update)
      << "the update ended on its own";
  ASSERT_TRUE(saved);
  ASSERT_TRUE(WIFSIGNALED(status)) << describeEnd(status);
  ASSERT_TRUE(pollUntil([&] { return unit_->stateValue("links") == "0"; },
                        std::chrono::seconds(10)));
  EXPECT_EQ(notHolding(*unit_, {{"serial", "7654321"},
                                {"mac", "3C:4D:5E"},
                                {"lock", "0"},
                                {"user_idn_set", "0"}}),
            "");
  const auto killed = History();
  ASSERT_EQ(killed.size(), 1u);
  EXPECT_EQ(killed[0].outcome, "interrupted");

  const Ran ran = Update();
  EXPECT_EQ(ran.status, kVerified) << told(ran);
  expectOnlySearchErrors(ran);
  EXPECT_THAT(ran.out, Contains(AllOf(StartsWith("[Finish an interrupted "
                                                 "update]"),
                                      HasSubstr(killed[0].id))));
  EXPECT_THAT(ran.out, Contains("  -> Yes (--yes)"));
  // Not captured afresh, and not programmed again.
  EXPECT_THAT(ran.out, Not(Contains(HasSubstr("Current firmware dated"))));
  EXPECT_THAT(ran.out, Not(Contains("== Prgm Flash")));
  ExpectUpdated();

  const auto after = History();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].id, killed[0].id);
  EXPECT_EQ(after[0].outcome, "verified");
}

// An erased unit at the address that nobody recorded, and a record that
// holds another unit's unfinished update: --yes does not make the erased
// unit that unit.  The update is listed for --record, and nothing is
// written to the unit.
TEST_F(IdentityCli, YesAloneNeverNamesAnErasedUnit) {
  StartUnit({}, erasedUnit());
  record::FileRecord other(recordFolder());
  std::string id;
  ASSERT_TRUE(other.began(kAddress,
                          "Kelvra Electronics, 5246, 1111111,Rev 00.02 Ver "
                          "10.03.12",
                          "1111111", id));
  ASSERT_TRUE(other.lock(id, 1));
  ASSERT_TRUE(other.lockChange(id, core::LockChange::Cleared));
  ASSERT_TRUE(other.userIdentity(id, "Bench 8"));
  ASSERT_TRUE(other.mac(id, "11:22:33"));
  ASSERT_TRUE(other.stage(id, core::UpdateStage::FlashStarted));
  ASSERT_TRUE(other.stage(id, core::UpdateStage::Programmed));

  const Ran ran = Update();
  EXPECT_EQ(ran.status, kUsage) << told(ran);
  EXPECT_THAT(ran.err, Contains(AllOf(HasSubstr("--record " + id),
                                      HasSubstr("serial 1111111"))));
  EXPECT_THAT(recordsNamed(ran.err), ElementsAre(id));
  EXPECT_THAT(ran.out, Not(Contains("== Prgm Flash")));
  ExpectUntouched();

  // The run began no update of its own, and the other one is still owed.
  const auto history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, id);
  EXPECT_EQ(history[0].serial, "1111111");
}

// The twin waits for unit A's reboot after its flash; meanwhile unit B,
// erased by an update of its own that was cut short, is put at the
// address.  Either update may be B's: nothing is written to it, and both
// are listed.  Each restore named by its id then gives each unit exactly
// its own identity back.
TEST_F(IdentityCli,
       AnotherErasedUnitDuringTheRebootGetsNothingBothUpdatesListed) {
  UnitSwap swap;
  if (!swap.possible()) GTEST_SKIP() << "needs the LAN's spare namespace";
  ASSERT_TRUE(swap.toSpare());
  SimUnit b({"--reboot-seconds", kRebootSeconds, "--serial", "1111111", "--mac",
             "11:22:33", "--revision", "00.02", "--firmware-date", "100312",
             "--lock", "1", "--user-idn", "Bench 8", "--cal-date", "2009-05-01",
             "--fault", "flash_begin@101=slow=2000"},
            SimPlace{spareNamespace(), kAddress});
  ASSERT_TRUE(b.ready()) << "the second unit did not start";
  const State bBefore = b.state();
  KillUpdateAfterTheFactoryStep(b);
  const State bErased = b.heldState();

  ASSERT_TRUE(swap.toUnit());
  // A stays away long enough after its flash for B to take its place.
  StartUnit({}, {}, "4");
  const pid_t update = Start(
      {"update", "--yes", "--web-pages", "yes", "--reboot-wait", kRebootWait});
  ASSERT_GT(update, 0);
  // Saved erased and gone: A reboots after its flash and is not back.
  const bool rebooting = pollUntil(
      [&] {
        State a = unit_->state();
        return (a["firmware_date"] == "100825" &&
                a["saved_serial"] == "0000000" && a["links"] == "0" &&
                a["reboots"] == "0") ||
               reap(update).has_value();
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(rebooting);
  ASSERT_TRUE(swap.toSpare());
  const Ran ran = Finish(update);

  const auto history = History();
  ASSERT_EQ(history.size(), 2u);
  const std::string bId = history[0].id, aId = history[1].id;
  EXPECT_EQ(history[0].serial, "1111111");
  EXPECT_EQ(history[1].serial, "7654321");
  EXPECT_EQ(b.heldState(), bErased) << "the twin wrote to the other unit";
  EXPECT_EQ(ran.status, kUsage) << told(ran);
  EXPECT_THAT(recordsNamed(everything(ran)), UnorderedElementsAre(aId, bId));

  ASSERT_TRUE(swap.toUnit());
  const Ran aRestored = Restore(aId);
  EXPECT_EQ(aRestored.status, kVerified) << told(aRestored);
  ExpectUpdated();

  ASSERT_TRUE(swap.toSpare());
  const Ran bRestored = Restore(bId);
  EXPECT_EQ(bRestored.status, kVerified) << told(bRestored);
  EXPECT_EQ(notUpdated(b.state(), bBefore, release_.path(), dayBefore_), "");
  EXPECT_TRUE(b.stop());
  ASSERT_TRUE(swap.toUnit());
  ExpectUpdated();
}

struct Damage {
  const char* name;
  std::string bytes;  // appended to the record file
  // The damaged lines, counted from the first line after the record's own.
  std::vector<std::size_t> lines;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedRecord : public IdentityCli,
                      public ::testing::WithParamInterface<Damage> {};

// Lines that no program wrote are named and skipped; the update whose own
// lines are whole is restored all the same, and the record goes on after
// them on a line of its own.
TEST_P(DamagedRecord, HidesNoUpdate) {
  const Damage& d = GetParam();
  StartUnit({"--fault", "flash_begin@101=slow=2000"});
  KillUpdateAfterTheFactoryStep(*unit_);
  const auto killed = History();
  ASSERT_EQ(killed.size(), 1u);
  const std::size_t whole = lineFeeds(slurp(recordFile()));
  {
    std::ofstream out(recordFile(), std::ios::binary | std::ios::app);
    out << d.bytes;
    ASSERT_TRUE(out.flush());
  }
  std::vector<std::string> named;
  for (std::size_t line : d.lines)
    named.push_back("history: " + recordFile() + ": line " +
                    std::to_string(whole + line) +
                    " is damaged or cut short; it is skipped");

  const Ran history = Run({"history"});
  EXPECT_EQ(history.status, 0);
  for (const std::string& n : named) EXPECT_THAT(history.err, Contains(n));

  const Ran ran = Restore(killed[0].id);
  EXPECT_EQ(ran.status, kVerified) << told(ran);
  ExpectUpdated();

  const Ran again = Run({"history", "--json"});
  for (const std::string& n : named) EXPECT_THAT(again.err, Contains(n));
  ASSERT_EQ(again.out.size(), 1u);
  EXPECT_EQ(jsonText(again.out[0], "outcome"), "verified");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DamagedRecord,
    ::testing::Values(
        // What a power cut can leave at a file's end.
        Damage{"nul_bytes", std::string(24, '\0'), {1}},
        Damage{"empty_and_hand_written_lines",
               "\nchecked on the bench, unit back in rack 3\n",
               {1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The program takes the serial number as the seven characters before the
// identity's third comma and writes those back: a longer serial field comes
// back as the seven.  A restore cut by a failed MAC write is finished by
// the command the message names.
TEST_F(IdentityCli, ASerialFieldLongerThanSevenIsRestoredAsTaken) {
  UnitProfile profile;
  profile.serial = "SN7654321";
  StartUnit({"--fault", "mac_write=status=110,once,boot=1"}, profile);
  const Ran ran = Update();
  EXPECT_EQ(ran.status, kAfterFlash) << told(ran);
  EXPECT_THAT(ran.err,
              Contains(HasSubstr("Device MAC address write Error 110")));
  const auto named = recordsNamed(ran.err);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_THAT(ran.err, Contains(HasSubstr("gateway-update-cli restore "
                                          "--record " +
                                          named[0])));
  const auto history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, named[0]);
  EXPECT_EQ(history[0].serial, "7654321");

  const Ran restored = Restore(named[0]);
  EXPECT_EQ(restored.status, kVerified) << told(restored);
  for (const std::string key : {"serial", "saved_serial"})
    before_[key] = "7654321";
  ExpectUpdated();
}

struct LockCase {
  const char* name;
  std::vector<std::string> faults;  // gateway-sim --fault texts
  int status;
  // The update ends with the unit unlocked.
  bool leftCleared;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockAtExit : public IdentityCli,
                   public ::testing::WithParamInterface<LockCase> {};

// The unit runs the release already: the first link cleared its lock, and
// leaving sets it again, trying once more over a new link when the unit
// refuses.  Where that fails too, the status says the unit is left
// unlocked, and the command it names sets the lock again.
TEST_P(LockAtExit, LeavesTheUnitLockedOrNamesTheCommandThatLocksIt) {
  const LockCase& c = GetParam();
  UnitProfile profile;
  profile.firmwareDate = "100825";
  std::vector<std::string> faults;
  for (const std::string& f : c.faults)
    faults.insert(faults.end(), {"--fault", f});
  StartUnit(faults, profile);
  const Ran ran = Update();
  EXPECT_EQ(ran.status, c.status) << told(ran);
  const auto history = History();
  ASSERT_EQ(history.size(), 1u);
  if (!c.leftCleared) {
    EXPECT_THAT(recordsNamed(ran.err), IsEmpty());
    EXPECT_NE(history[0].outcome, "lock left cleared");
    ExpectUntouched();
    return;
  }
  const auto named = recordsNamed(ran.err);
  ASSERT_EQ(named.size(), 1u) << told(ran);
  EXPECT_EQ(named[0], history[0].id);
  EXPECT_THAT(ran.err, Contains(HasSubstr("gateway-update-cli restore "
                                          "--record " +
                                          named[0])));
  EXPECT_EQ(unit_->stateValue("lock"), "0");
  EXPECT_EQ(history[0].outcome, "lock left cleared");

  const Ran relocked = Run({"restore", "--yes", "--record", named[0]});
  EXPECT_EQ(relocked.status, kVerified) << told(relocked);
  EXPECT_EQ(unit_->stateValue("lock"), "1");
  ExpectUntouched();
  EXPECT_NE(History()[0].outcome, "lock left cleared");
}

// The first CAL:LOCK command clears the lock and goes by; the faults take
// the ones after it.
INSTANTIATE_TEST_SUITE_P(
    Refusals, LockAtExit,
    ::testing::Values(LockCase{"refused_once_then_set_over_a_new_link",
                               {"cmd@CAL:LOCK=status=5,once,skip=1"},
                               Cli::kNothingToDo,
                               false},
                      LockCase{"refused_on_both_links",
                               {"cmd@CAL:LOCK=status=5,once,skip=1",
                                "cmd@CAL:LOCK=status=5,once,skip=1"},
                               Cli::kLockLeftCleared,
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// Nobody recorded this erased unit: it is programmed, and no identity is
// written back, for it has none to write.
TEST_F(IdentityCli, AnErasedUnitNobodyRecordedIsProgrammedWithNoIdentity) {
  StartUnit({}, erasedUnit());
  const Ran ran = Update();
  EXPECT_EQ(ran.status, kVerified) << told(ran);
  expectOnlySearchErrors(ran);
  EXPECT_THAT(ran.out,
              Contains("Prgm Flash programs it, writing no identity back."));
  EXPECT_EQ(notHolding(*unit_, {{"serial", "0000000"},
                                {"mac", "00:00:00"},
                                {"user_idn_set", "0"},
                                {"lock", "0"}}),
            "");
  ExpectUpdated();
  const auto history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].serial, "0000000");
  EXPECT_EQ(history[0].outcome, "verified");
}

// An update that will not be finished is closed by hand: history says so,
// and restore no longer offers it.
TEST_F(IdentityCli, AClosedUpdateLeavesRestoreNothingToDo) {
  StartUnit({"--fault", "flash_begin@101=slow=2000"});
  KillUpdateAfterTheFactoryStep(*unit_);
  const State erased = unit_->heldState();
  const auto killed = History();
  ASSERT_EQ(killed.size(), 1u);

  const Ran closed =
      Run({"close", "--record", killed[0].id, "--reason", "unit scrapped"});
  EXPECT_EQ(closed.status, kVerified) << told(closed);
  EXPECT_THAT(closed.out, Contains(StartsWith("Update " + killed[0].id +
                                              " closed: unit scrapped.")));
  const Ran history = Run({"history"});
  ASSERT_EQ(history.out.size(), 2u);
  EXPECT_THAT(history.out[1], AllOf(HasSubstr("7654321"), HasSubstr("closed")));

  const Ran named = Restore(killed[0].id);
  EXPECT_EQ(named.status, kNothingToDo) << told(named);
  EXPECT_THAT(named.out, Contains(HasSubstr("was closed (unit scrapped)")));

  const Ran restore = Run(
      {"restore", "--yes", "--web-pages", "yes", "--reboot-wait", kRebootWait});
  EXPECT_EQ(restore.status, kNothingToDo) << told(restore);
  EXPECT_THAT(restore.out, Contains(HasSubstr("nothing to restore")));
  EXPECT_EQ(unit_->heldState(), erased);
}

}  // namespace
}  // namespace gw::test
