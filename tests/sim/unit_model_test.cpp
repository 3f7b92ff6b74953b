// The unit model's command set, lock, saved settings and reboot.
#include "sim/unit/unit_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vxi11/proto/mac_text.h"
#include "vxi11/vxi11.h"

namespace gw::test {
namespace {

using namespace gw::sim::unit;

// Gives each test its own configuration, unlocked unless asked otherwise. No user identity is set
// here, so a new unit has none. The other values reappear in the identity reply, where the
// firmware date 100312 reads as 10.03.12.
UnitConfig testUnit(bool locked = false) {
  UnitConfig c;
  c.settings.serial = "1234567";
  c.settings.revision = "00.02";
  c.settings.mac = {0x0A, 0x1B, 0x2C};
  c.settings.lock = locked;
  c.settings.calDate = "2009-05-01";
  c.firmwareDate = "100312";
  return c;
}

// Adds the newline that ends a command, so callers pass the bare text. A missing reply comes back
// as a marker text, which makes the caller's comparison fail readably instead of touching an empty
// optional.
std::string replyTo(UnitModel& unit, const std::string& command) {
  CommandResult r = unit.execute(command + "\n");
  EXPECT_EQ(r.status, VXI11_OK) << command;
  return r.reply.value_or("<no reply>");
}

TEST(UnitReplies, IdentityHasTheDocumentedForm) {
  UnitModel unit(testUnit());
  EXPECT_EQ(replyTo(unit, "DIAG:IDN?"),
            "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.03.12\n");
}

TEST(UnitReplies, SerialSentBackGivesTheSameField) {
  UnitModel unit(testUnit());
  EXPECT_EQ(unit.execute("DIAG:SN X\n").status, VXI11_OK);
  EXPECT_EQ(replyTo(unit, "DIAG:IDN?"),
            "Kelvra Electronics, 5246, X,Rev 00.02 Ver 10.03.12\n");
}

TEST(UnitReplies, UserIdentityNeverSetBeginsWithManufacturer) {
  UnitModel unit(testUnit());
  const std::string reply = replyTo(unit, "CAL:IDN?");
  // With start position 0, rfind can match only at the very beginning, so 0 means the reply starts
  // with the word and npos means it does not.
  EXPECT_EQ(reply.rfind("Manufacturer", 0), 0u) << reply;
  EXPECT_EQ(reply.back(), '\n');
  EXPECT_FALSE(unit.live().userIdnSet);
}

TEST(UnitReplies, LockQueryAnswersZeroOrOne) {
  UnitModel unit(testUnit());
  EXPECT_EQ(replyTo(unit, "CAL:LOCK?"), "0\n");
  EXPECT_EQ(unit.execute("CAL:LOCK 1\n").status, VXI11_OK);
  EXPECT_EQ(replyTo(unit, "CAL:LOCK?"), "1\n");
}

TEST(UnitReplies, UserIdentityTakesTheRestOfTheLineQuestionMarkIncluded) {
  UnitModel unit(testUnit());
  CommandResult r = unit.execute("CAL:IDN Bench 7, rack B?\n");
  EXPECT_EQ(r.status, VXI11_OK);
  // The client reads after a line with "?"; it gets an empty line.
  EXPECT_EQ(r.reply, "\n");
  EXPECT_EQ(replyTo(unit, "CAL:IDN?"), "Bench 7, rack B?\n");
}

TEST(UnitReplies, SettingCommandsGiveNoReply) {
  UnitModel unit(testUnit());
  for (const char* command :
       {"CAL:LOCK 0", "CAL:IDN x", "CAL:DATE d", "DIAG:REV 1", "*SAV 0"}) {
    const CommandResult r = unit.execute(std::string(command) + "\n");
    EXPECT_EQ(r.status, VXI11_OK) << command;
    // The optional itself must be empty. A bare "\n" would count as a reply, as it does for the
    // identity line that contains "?".
    EXPECT_FALSE(r.reply.has_value()) << command;
  }
}

// The common queries and commands that any VXI-11 client may send first,
// a discovery tool above all: what they answer, and that they change none of
// the unit's settings.
struct CommonCommand {
  const char* name;
  const char* command;
  // nullopt expects no reply at all, which differs from expecting an empty line.
  std::optional<std::string> reply;
};
// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// failures.
void PrintTo(const CommonCommand& row, std::ostream* out) { *out << row.name; }

class CommonCommands : public testing::TestWithParam<CommonCommand> {};

TEST_P(CommonCommands, AreAnsweredAndChangeNothing) {
  UnitModel unit(testUnit());
  // Moves the user identity away from its initial state first. Otherwise a *RST that cleared the
  // identity would leave the settings equal and go unnoticed.
  ASSERT_EQ(unit.execute("CAL:IDN Bench 7\n").status, VXI11_OK);
  const Settings before = unit.live();
  const CommandResult r = unit.execute(std::string(GetParam().command) + "\n");
  EXPECT_EQ(r.status, VXI11_OK);
  EXPECT_EQ(r.reply, GetParam().reply);
  EXPECT_EQ(unit.live(), before);
}

// The lower-case row expects the same identity, so matching must ignore case there. The row names
// become part of the test names, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ieee4882, CommonCommands,
    testing::Values(
        CommonCommand{"Identity", "*IDN?",
                      "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver "
                      "10.03.12\n"},
        CommonCommand{"IdentityInLowerCase", "*idn?",
                      "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver "
                      "10.03.12\n"},
        CommonCommand{"OperationComplete", "*OPC?", "1\n"},
        CommonCommand{"ClearStatus", "*CLS", std::nullopt},
        CommonCommand{"Reset", "*RST", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class RefusedCommand : public testing::TestWithParam<const char*> {};

TEST_P(RefusedCommand, AnswersParameterErrorAndChangesNothing) {
  UnitModel unit(testUnit());
  const Settings before = unit.live();
  const CommandResult r = unit.execute(GetParam());
  EXPECT_EQ(r.status, VXI11_PARAMETER_ERROR);
  EXPECT_FALSE(r.reply.has_value());
  EXPECT_EQ(unit.live(), before);
}

// The rows carry their own newline because the test passes them unchanged. They cover an unknown
// word, missing arguments, a lock value other than 0 or 1, a save number other than 0 and an empty
// line. The last row puts two commands in one message, and neither may take effect.
INSTANTIATE_TEST_SUITE_P(UnknownOrMalformed, RefusedCommand,
                         testing::Values("FOO?\n", "DIAG:SN\n", "CAL:LOCK 2\n",
                                         "CAL:LOCK\n", "*SAV 1\n", "\n",
                                         "DIAG:SN A\nDIAG:REV B\n"));

// Each protected command, with how to read the field it changes.
struct ProtectedField {
  const char* name;
  const char* command;
  std::string (*read)(const Settings&);
};
void PrintTo(const ProtectedField& row, std::ostream* out) { *out << row.name; }

class LockedUnit : public testing::TestWithParam<ProtectedField> {};

TEST_P(LockedUnit, RefusesTheChangeWithDeviceLocked) {
  UnitModel unit(testUnit(/*locked=*/true));
  const Settings before = unit.live();
  const CommandResult r = unit.execute(GetParam().command);
  EXPECT_EQ(r.status, VXI11_DEVICE_LOCKED);
  EXPECT_EQ(unit.live(), before);
}

// CAL:LOCK must work on a locked unit, or no command could unlock it. The ASSERT stops the test if
// it fails, since the write after it would then be refused as well.
TEST_P(LockedUnit, TakesTheChangeOnceUnlocked) {
  UnitModel unit(testUnit(/*locked=*/true));
  ASSERT_EQ(unit.execute("CAL:LOCK 0\n").status, VXI11_OK);
  EXPECT_EQ(unit.execute(GetParam().command).status, VXI11_OK);
  EXPECT_EQ(GetParam().read(unit.live()), "new value");
}

INSTANTIATE_TEST_SUITE_P(
    Fields, LockedUnit,
    testing::Values(
        ProtectedField{"Revision", "DIAG:REV new value\n",
                       [](const Settings& s) { return s.revision; }},
        ProtectedField{"Serial", "DIAG:SN new value\n",
                       [](const Settings& s) { return s.serial; }},
        ProtectedField{"UserIdentity", "CAL:IDN new value\n",
                       [](const Settings& s) { return s.userIdn; }},
        ProtectedField{"CalibrationDate", "CAL:DATE new value\n",
                       [](const Settings& s) { return s.calDate; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The MAC is written through writeMac() and not by a text command, so it has a test of its own. A
// locked unit answers VXI11_GW_REFUSED here, where the text commands answer VXI11_DEVICE_LOCKED.
TEST(LockedUnitMac, RefusesTheMacWrite) {
  UnitModel unit(testUnit(/*locked=*/true));
  EXPECT_EQ(unit.writeMac({1, 2, 3}), VXI11_GW_REFUSED);
  EXPECT_EQ(vxi11::proto::mac::format(unit.live().mac), "0A:1B:2C");
  unit.execute("CAL:LOCK 0\n");
  EXPECT_EQ(unit.writeMac({1, 2, 3}), VXI11_OK);
  EXPECT_EQ(vxi11::proto::mac::format(unit.live().mac), "01:02:03");
}

class SavedSettings : public testing::TestWithParam<bool> {};

// Save with "*SAV 0" (false) or commit (true).
TEST_P(SavedSettings, SurviveAReboot) {
  UnitModel unit(testUnit());
  unit.execute("DIAG:SN 7654321\n");
  unit.execute("CAL:IDN Line 3\n");
  unit.writeMac({0xDE, 0xAD, 0x01});
  // Locks last, because a locked unit refuses the serial, identity and MAC writes above. The save
  // that follows must still succeed under the lock.
  unit.execute("CAL:LOCK 1\n");
  if (GetParam())
    EXPECT_EQ(unit.commit(), VXI11_OK);
  else
    EXPECT_EQ(unit.execute("*SAV 0\n").status, VXI11_OK);
  unit.reboot();
  EXPECT_EQ(unit.live().serial, "7654321");
  EXPECT_EQ(replyTo(unit, "CAL:IDN?"), "Line 3\n");
  EXPECT_EQ(vxi11::proto::mac::format(unit.live().mac), "DE:AD:01");
  EXPECT_EQ(replyTo(unit, "CAL:LOCK?"), "1\n");
  // Only the explicit reboot may be counted, so neither way of saving restarts the unit by itself.
  EXPECT_EQ(unit.reboots(), 1);
}

INSTANTIATE_TEST_SUITE_P(SaveOrCommit, SavedSettings, testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "Commit" : "Sav0";
                         });

TEST(UnsavedSettings, AreLostOnReboot) {
  UnitModel unit(testUnit());
  unit.execute("DIAG:SN 7654321\n");
  unit.execute("*SAV 0\n");
  // From here on the changes exist only in the live settings. The reboot brings back what *SAV 0
  // stored: the new serial, but revision 00.02, no user identity and the configured MAC.
  unit.execute("DIAG:REV 00.09\n");
  unit.execute("CAL:IDN not saved\n");
  unit.writeMac({9, 9, 9});
  unit.reboot();
  EXPECT_EQ(unit.live().serial, "7654321");
  EXPECT_EQ(unit.live().revision, "00.02");
  EXPECT_FALSE(unit.live().userIdnSet);
  EXPECT_EQ(vxi11::proto::mac::format(unit.live().mac), "0A:1B:2C");
}

}  // namespace
}  // namespace gw::test
