// The unit's flash as a file: every byte a unit may hold comes back, a
// file that is not whole is refused, and a unit killed outright and started
// again from its file is the same unit, one reboot on.
#include "sim/unit/flash_file.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "core_client.h"
#include "tests/support/poll.h"
#include "tests/support/process.h"
#include "tests/support/sim_unit.h"
#include "tests/support/temp_dir.h"

namespace gw::test {
namespace {

using namespace gw::sim::unit;
using namespace std::chrono_literals;

// Holds what a line of key=value text could lose or split: quotes, a backslash, percent signs,
// line ends, a trailing space and a byte beyond ASCII.
Kept oddUnit() {
  Kept k;
  k.saved.serial = "7654321";
  k.saved.revision = "00.03";
  k.saved.mac = {0x00, 0xAB, 0xFF};
  k.saved.lock = true;
  k.saved.userIdnSet = true;
  k.saved.userIdn = "Bench \"7\" \\ 100% caf\xE9:\n\r\t end ";
  k.saved.calDate = "2009-05-01";
  k.firmwareDate = "100825";
  // 0x0badf00d has a leading zero digit, the one that "crc too short" below leaves off.
  k.areaCrcs = {{-1, 0x0badf00d}, {101, 0}};
  k.invalidAreas = {100};
  k.webPages = {"index.html", "odd:name%.gif"};
  k.reboots = 3;
  return k;
}

TEST(FlashFile, EveryByteAUnitHoldsComesBack) {
  std::string error;
  for (Kept kept : {oddUnit(), Kept{}}) {
    const auto back = parseFlashText(flashText(kept), error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(*back, kept) << flashText(kept);
  }
}

TEST(FlashFile, AFileThatIsNotWholeIsRefused) {
  const std::string whole = flashText(oddUnit());
  struct Damage {
    const char* name;
    std::string text;
  };
  // Cuts one whole line. The newline in front keeps a key from matching the tail of a longer one;
  // with no match, npos + 1 wraps to 0 and the first line is cut, which is how a key at the very
  // start goes.
  const auto without = [&](const std::string& key) {
    const auto at = whole.find("\n" + key + "=") + 1;
    return whole.substr(0, at) + whole.substr(whole.find('\n', at) + 1);
  };
  // Cases with a bad value take the good line out first, so the refusal cannot come from the key
  // standing twice.
  const std::vector<Damage> damages = {
      {"empty", ""},
      {"cut after the serial", whole.substr(0, whole.find('\n') + 1)},
      {"no lock", without("lock")},
      {"no reboots", without("reboots")},
      {"key twice", whole + "serial=1234567\n"},
      {"escape cut short", "serial=12%4\n" + without("serial")},
      {"escape not hex", "serial=12%G1\n" + without("serial")},
      {"crc too short", without("area_boot") + "area_boot=badf00d\n"},
      {"lock neither 0 nor 1", without("lock") + "lock=2\n"},
      {"line without =", whole + "garbage\n"},
  };
  for (const Damage& d : damages) {
    // Fresh for each case, so an earlier message cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(parseFlashText(d.text, error).has_value()) << d.name;
    EXPECT_FALSE(error.empty()) << d.name;
  }
}

// Collects the unit's faults instead of failing: this test kills it.
struct Ends {
  std::vector<std::string> seen;
  SimUnit::Report report() {
    // The callback keeps a pointer to this object, so an Ends must outlive the SimUnit that
    // reports to it: declare it first.
    return [this](const std::string& f) { seen.push_back(f); };
  }
};

TEST(FlashFile, AUnitKilledAndStartedAgainIsTheSameUnit) {
  TempDir dir;
  const std::string flash = dir.path() + "/flash";
  Ends ends;
  SimUnit sim({"--flash-file", flash, "--user-idn", "Bench 7"}, {},
              ends.report());
  ASSERT_TRUE(sim.ready());
  {
    Core core(sim.corePort());
    int lid = -1;
    ASSERT_EQ(core.link("inst0", lid), 0);
    ASSERT_EQ(core.write(lid, "DIAG:SN 2222222\n"), 0);
    ASSERT_EQ(core.write(lid, "CAL:IDN Rack 3 \"left\"\n"), 0);
    ASSERT_EQ(core.write(lid, "*SAV 0\n"), 0);
    ASSERT_EQ(core.write(lid, "DIAG:REV 09.99\n"), 0);  // never saved
    // The save must show before the kill, since SIGKILL leaves the unit no chance to write
    // anything on its way out.
    ASSERT_TRUE(sim.waitForState("saved_serial", "2222222"));
  }
  ASSERT_EQ(::kill(sim.pid(), SIGKILL), 0);
  // Options that set up another unit count for nothing beside the file.
  ASSERT_TRUE(sim.restart({"--flash-file", flash, "--serial", "1111111"}));
  // Each value tells the file from another source: 1111111 would be the new option, 09.99 the
  // unsaved change, Bench 7 the first start's option.
  EXPECT_EQ(sim.stateValue("serial"), "2222222");
  EXPECT_EQ(sim.stateValue("revision"), "00.02");
  EXPECT_EQ(sim.stateValue("user_idn"), "Rack 3 \"left\"");
  EXPECT_EQ(sim.stateValue("reboots"), "1");
  EXPECT_FALSE(ends.seen.empty());  // the kill was seen as one
}

TEST(FlashFile, AUnitWithADamagedFileDoesNotStart) {
  TempDir dir;
  const std::string flash = dir.path() + "/flash";
  // The temporary stream closes at the end of this statement, so the line is in the file before
  // the unit is spawned.
  std::ofstream(flash) << "serial=1234567\n";
  const pid_t pid = spawn({SimUnit::program(), "--flash-file", flash,
                           "--portmap-port", "0", "--address", "127.0.0.1"});
  ASSERT_GT(pid, 0);
  std::optional<int> status;
  // Stores and tests in one step, so *status below is reached only with a value; a unit that kept
  // running would hit the 10 s limit.
  ASSERT_TRUE(pollUntil([&] { return (status = reap(pid)).has_value(); }, 10s));
  EXPECT_EQ(describeEnd(*status), "exited with status 1");
}

}  // namespace
}  // namespace gw::test
