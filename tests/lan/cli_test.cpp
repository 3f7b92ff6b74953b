// gateway-update-cli end to end: an update, its failures before anything
// reached the unit, and the restores that finish an interrupted update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/lan/cli_fixture.h"
#include "tests/lan/unit_namespace.h"
#include "tests/support/poll.h"
#include "tests/support/sim_unit.h"

namespace gw::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST_F(Cli, UpdateEndsVerifiedAndAFinishedUpdateIsNotRestored) {
  StartUnit();
  const Ran ran = Update();
  EXPECT_EQ(ran.status, kVerified);
  expectOnlySearchErrors(ran);
  ASSERT_FALSE(ran.out.empty());
  EXPECT_EQ(ran.out.back(),
            "The unit runs firmware 100825 with its identity restored and "
            "verified.");
  // Each save and reboot prints its lines once.
  EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), "Changes saved"), 2);
  EXPECT_THAT(ran.out, Contains("the IDN string has been updated and "
                                "verified."));
  ExpectUpdated();

  const Ran history = Run({"history", "--json"});
  EXPECT_EQ(history.status, 0);
  ASSERT_EQ(history.out.size(), 1u);
  EXPECT_THAT(history.out[0], HasSubstr("\"outcome\":\"verified\""));

  // Nothing is sent for a finished update: the unit stays as it is.
  before_ = unit_->state();
  const Ran refused = Run({"restore", "--yes", "--record", "1"});
  EXPECT_EQ(refused.status, kNothingToDo);
  EXPECT_THAT(refused.out, Contains(HasSubstr("was verified")));
  const Ran none = Run({"restore", "--yes"});
  EXPECT_EQ(none.status, kNothingToDo);
  ExpectUntouched();
}

TEST_F(Cli, CurrentFirmwareIsNothingToDoAndNoFlash) {
  StartUnit({"--firmware-date", "100825"});
  const Ran ran = Update();
  EXPECT_EQ(ran.status, kNothingToDo);
  EXPECT_THAT(ran.out,
              Contains("The current firmware does not need updating."));
  EXPECT_THAT(ran.out, Contains(HasSubstr("nothing to do")));
  EXPECT_THAT(ran.err, IsEmpty());
  // The first link cleared the lock; leaving set it again.
  ExpectUntouched();
}

// A release file that fails its check is refused before anything is sent
// to the unit, whichever step it is for: the lock the first link would
// clear untouched, the record without an update, the file and its folder
// named.
enum class ReleaseFault {
  Missing,
  Empty,
  Short,
  WrongModel,
  WrongArea,
  BadCrc,
  AFolder,
  ALinkLoop
};

struct ReleaseCase {
  const char* name;
  const char* file;
  ReleaseFault fault;
  const char* cause;  // the library's word for it
};

class ReleaseRefused : public Cli,
                       public ::testing::WithParamInterface<ReleaseCase> {
 protected:
  // Breaks the file in the release folder as the case says.
  void Break(const ReleaseCase& c) {
    const std::string path = release_.file(c.file);
    std::string bytes = slurp(path);
    auto rewrite = [&](const std::string& b) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
    };
    switch (c.fault) {
      case ReleaseFault::Missing:
        ASSERT_EQ(std::remove(path.c_str()), 0);
        break;
      case ReleaseFault::Empty:
        rewrite("");
        break;
      case ReleaseFault::Short:
        rewrite(bytes.substr(0, bytes.size() - 1));
        break;
      case ReleaseFault::WrongModel:  // u16 model at byte 8: 5245
        bytes[8] = 0x14;
        bytes[9] = 0x7D;
        rewrite(bytes);
        break;
      case ReleaseFault::WrongArea:  // i16 area at byte 6: 100 or 101
        bytes[6] = 0x00;
        bytes[7] = bytes[7] == 100 ? 101 : 100;
        rewrite(bytes);
        break;
      case ReleaseFault::BadCrc:  // the payload's first byte
        bytes[32] = static_cast<char>(bytes[32] ^ 0x5A);
        rewrite(bytes);
        break;
      case ReleaseFault::AFolder:
        ASSERT_EQ(std::remove(path.c_str()), 0);
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        break;
      case ReleaseFault::ALinkLoop:
        ASSERT_EQ(std::remove(path.c_str()), 0);
        ASSERT_EQ(::symlink((path + ".loop").c_str(), path.c_str()), 0);
        ASSERT_EQ(::symlink(path.c_str(), (path + ".loop").c_str()), 0);
        break;
    }
  }
};

TEST_P(ReleaseRefused, BeforeTheFirstByteReachesTheUnit) {
  const ReleaseCase& c = GetParam();
  StartUnit();
  Break(c);
  const Ran ran = Update();
  EXPECT_EQ(ran.status, kUntouched);
  EXPECT_THAT(ran.err,
              Contains(AllOf(
                  HasSubstr("The release is not whole: " + std::string(c.file) +
                            " in " + release_.path() + ": " + c.cause + "."),
                  HasSubstr("Nothing was sent to the unit"))));
  ExpectUntouched();
  EXPECT_EQ(unit_->stateValue("transfer_requests"), "0");
  EXPECT_EQ(unit_->stateValue("lock"), "1");
  // Nothing to finish: no update began.
  const Ran history = Run({"history", "--json"});
  EXPECT_THAT(history.out, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReleaseRefused,
    ::testing::Values(
        ReleaseCase{"boot_missing", "M5231ABoot.bin", ReleaseFault::Missing,
                    "file missing or not found"},
        ReleaseCase{"boot_empty", "M5231ABoot.bin", ReleaseFault::Empty,
                    "image header missing or invalid"},
        ReleaseCase{"boot_short", "M5231ABoot.bin", ReleaseFault::Short,
                    "image shorter or longer than its header says"},
        ReleaseCase{"boot_wrong_model", "M5231ABoot.bin",
                    ReleaseFault::WrongModel, "image made for another model"},
        ReleaseCase{"boot_wrong_area", "M5231ABoot.bin",
                    ReleaseFault::WrongArea,
                    "image made for another flash area"},
        ReleaseCase{"boot_bad_crc", "M5231ABoot.bin", ReleaseFault::BadCrc,
                    "image does not match its CRC-32"},
        ReleaseCase{"boot_a_folder", "M5231ABoot.bin", ReleaseFault::AFolder,
                    "not a plain file: a link, a folder or a device"},
        ReleaseCase{"boot_a_link_loop", "M5231ABoot.bin",
                    ReleaseFault::ALinkLoop,
                    "not a plain file: a link, a folder or a device"},
        ReleaseCase{"factory_missing", "M5246Relr3.bin", ReleaseFault::Missing,
                    "file missing or not found"},
        ReleaseCase{"factory_empty", "M5246Relr3.bin", ReleaseFault::Empty,
                    "image header missing or invalid"},
        ReleaseCase{"factory_short", "M5246Relr3.bin", ReleaseFault::Short,
                    "image shorter or longer than its header says"},
        ReleaseCase{"factory_wrong_model", "M5246Relr3.bin",
                    ReleaseFault::WrongModel, "image made for another model"},
        ReleaseCase{"factory_wrong_area", "M5246Relr3.bin",
                    ReleaseFault::WrongArea,
                    "image made for another flash area"},
        ReleaseCase{"factory_bad_crc", "M5246Relr3.bin", ReleaseFault::BadCrc,
                    "image does not match its CRC-32"},
        ReleaseCase{"factory_a_folder", "M5246Relr3.bin", ReleaseFault::AFolder,
                    "not a plain file: a link, a folder or a device"},
        ReleaseCase{"factory_a_link_loop", "M5246Relr3.bin",
                    ReleaseFault::ALinkLoop,
                    "not a plain file: a link, a folder or a device"},
        ReleaseCase{"blank_missing", "M5258Blank.bin", ReleaseFault::Missing,
                    "file missing or not found"},
        ReleaseCase{"blank_empty", "M5258Blank.bin", ReleaseFault::Empty,
                    "image header missing or invalid"},
        ReleaseCase{"blank_short", "M5258Blank.bin", ReleaseFault::Short,
                    "image shorter or longer than its header says"},
        ReleaseCase{"blank_wrong_model", "M5258Blank.bin",
                    ReleaseFault::WrongModel, "image made for another model"},
        ReleaseCase{"blank_wrong_area", "M5258Blank.bin",
                    ReleaseFault::WrongArea,
                    "image made for another flash area"},
        ReleaseCase{"blank_bad_crc", "M5258Blank.bin", ReleaseFault::BadCrc,
                    "image does not match its CRC-32"},
        ReleaseCase{"blank_a_folder", "M5258Blank.bin", ReleaseFault::AFolder,
                    "not a plain file: a link, a folder or a device"},
        ReleaseCase{"blank_a_link_loop", "M5258Blank.bin",
                    ReleaseFault::ALinkLoop,
                    "not a plain file: a link, a folder or a device"},
        ReleaseCase{"page_missing", "config.html", ReleaseFault::Missing,
                    "file missing or not found"},
        ReleaseCase{"page_a_folder", "config.html", ReleaseFault::AFolder,
                    "not a plain file: a link, a folder or a device"},
        ReleaseCase{"page_a_link_loop", "config.html", ReleaseFault::ALinkLoop,
                    "not a plain file: a link, a folder or a device"}),
    [](const auto& info) { return std::string(info.param.name); });

// The PC dies after the factory code step erased the unit's identity; the
// record kept it, and restore finishes the update from there.
TEST_F(Cli, KilledAfterTheFactoryStepThenRestoreEndsVerified) {
  // The user program step keeps the command waiting on the unit.
  StartUnit({"--fault", "flash_begin@101=slow=2000"});
  KillUpdateAfterTheFactoryStep(*unit_);

  // Erased, it may be any erased unit: --yes does not say which it is.
  const Ran asked = Run(
      {"restore", "--yes", "--web-pages", "yes", "--reboot-wait", kRebootWait});
  EXPECT_EQ(asked.status, kUsage);
  const auto named = recordsNamed(asked.err);
  ASSERT_EQ(named.size(), 1u);

  // Its label names it.
  const Ran ran = Run({"restore", "--yes", "--web-pages", "yes", "--record",
                       named[0], "--reboot-wait", kRebootWait});
  EXPECT_EQ(ran.status, kVerified);
  expectOnlySearchErrors(ran);
  EXPECT_THAT(ran.out, Contains(HasSubstr("It is erased")));
  EXPECT_THAT(ran.out, Contains("Programming not finished: press Prgm Flash "
                                "again."));
  ExpectUpdated();

  const Ran history = Run({"history"});
  ASSERT_EQ(history.out.size(), 2u);
  EXPECT_THAT(history.out[1], AllOf(HasSubstr("7654321"), HasSubstr("3C:4D:5E"),
                                    HasSubstr("verified")));
}

// SIGTERM (as Ctrl-C's SIGINT) in the middle of a flash step: the step
// under way ends, nothing else is sent, and the status and message say
// what follows; restore then finishes the update.
TEST_F(Cli, AnInterruptStopsAfterTheCallUnderWay) {
  StartUnit({"--fault", "flash_begin@101=slow=2000"});
  const std::string factoryBefore = before_["area_program0_crc"];
  const pid_t update = Start(
      {"update", "--yes", "--web-pages", "yes", "--reboot-wait", kRebootWait});
  ASSERT_GT(update, 0);
  ASSERT_TRUE(pollUntil(
      [&] { return unit_->stateValue("area_program0_crc") != factoryBefore; },
      std::chrono::seconds(60)));
  ::kill(update, SIGTERM);
  const Ran ran = Finish(update);
  EXPECT_EQ(ran.status, kAfterFlash);
  EXPECT_THAT(ran.err, Contains(HasSubstr("interrupted: stopping after the "
                                          "call under way")));
  EXPECT_THAT(ran.err, Contains(HasSubstr("Interrupted after the flash "
                                          "reached the unit.")));
  // The command names the update by its id.
  const auto named = recordsNamed(ran.err);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_THAT(named[0], StartsWith("20"));
  // The user program step under way was not followed by any other.
  EXPECT_EQ(unit_->stateValue("web_pages"), before_["web_pages"]);

  const Ran restored =
      Run({"restore", "--yes", "--web-pages", "yes", "--record", named[0],
           "--reboot-wait", kRebootWait});
  EXPECT_EQ(restored.status, kVerified);
  ExpectUpdated();
}

// Two units, each cut short after its factory step: erased, they can't be
// told apart, so restore without --record writes nothing and lists both;
// named, each gets its own identity back.  The unit that answers after the
// restore's reboot may be another erased one, so --record, read from the
// label before, does not name it: the restore stops there with the list,
// and named again it writes.
TEST_F(Cli, TwoInterruptedUnitsEachGetTheirOwnIdentityBack) {
  UnitSwap swap;
  if (!swap.possible()) GTEST_SKIP() << "needs the LAN's spare namespace";
  StartUnit({"--fault", "flash_begin@101=slow=2000"});
  KillUpdateAfterTheFactoryStep(*unit_);
  const auto aErased = unit_->heldState();

  ASSERT_TRUE(swap.toSpare());
  SimUnit b({"--reboot-seconds", kRebootSeconds, "--serial", "1111111", "--mac",
             "11:22:33", "--revision", "00.02", "--firmware-date", "100312",
             "--lock", "1", "--user-idn", "Bench 8", "--cal-date", "2009-05-01",
             "--fault", "flash_begin@101=slow=2000"},
            SimPlace{spareNamespace(), kAddress});
  ASSERT_TRUE(b.ready()) << "the second unit did not start";
  KillUpdateAfterTheFactoryStep(b);
  const auto bErased = b.heldState();

  const Ran listed = Run(
      {"restore", "--yes", "--web-pages", "yes", "--reboot-wait", kRebootWait});
  EXPECT_EQ(listed.status, kUsage);
  std::vector<std::string> said = listed.out;
  said.insert(said.end(), listed.err.begin(), listed.err.end());
  EXPECT_THAT(said, Contains(AllOf(HasSubstr("--record "),
                                   HasSubstr(": serial 7654321"))));
  EXPECT_THAT(said, Contains(AllOf(HasSubstr("--record "),
                                   HasSubstr(": serial 1111111"))));
  EXPECT_EQ(b.heldState(), bErased)
      << "restore wrote to a unit it could not tell";

  const Ran bProgrammed = Run({"restore", "--yes", "--web-pages", "yes",
                               "--record", "2", "--reboot-wait", kRebootWait});
  EXPECT_EQ(bProgrammed.status, kUsage);
  said = bProgrammed.out;
  said.insert(said.end(), bProgrammed.err.begin(), bProgrammed.err.end());
  EXPECT_THAT(said,
              Contains(HasSubstr("--record named the unit that was there "
                                 "before it was told to save and restart")));
  EXPECT_EQ(b.stateValue("serial"), "0000000");
  const Ran bRestored = Run({"restore", "--yes", "--web-pages", "yes",
                             "--record", "2", "--reboot-wait", kRebootWait});
  EXPECT_EQ(bRestored.status, kVerified);
  auto bNow = b.state();
  EXPECT_EQ(bNow["firmware_date"], "100825");
  EXPECT_EQ(bNow["serial"], "1111111");
  EXPECT_EQ(bNow["mac"], "11:22:33");
  EXPECT_EQ(bNow["user_idn"], "Bench 8");
  EXPECT_EQ(bNow["lock"], "1");
  EXPECT_TRUE(b.stop());

  ASSERT_TRUE(swap.toUnit());
  EXPECT_EQ(unit_->heldState(), aErased);
  const Ran aRestored = Run({"restore", "--yes", "--web-pages", "yes",
                             "--record", "1", "--reboot-wait", kRebootWait});
  EXPECT_EQ(aRestored.status, kVerified);
  ExpectUpdated();
}

}  // namespace
}  // namespace gw::test
