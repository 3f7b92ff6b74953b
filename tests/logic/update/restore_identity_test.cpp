/*
 * Runs gw::update::RestoreIdentity on a Harness whose library, window and clock record what the
 * restore does. linkedUnit readies the harness, a test then alters h.st or scripts library
 * answers, runs the restore, and compares the recorded writes, window texts and elapsed clock time
 * with what it expects. The parameterised suites cover the order of commands, the revision text
 * derived from the old identity and a failing MAC write. The single tests cover the date, a second
 * run, an empty serial number and failures that either end the restore or let it go on.
 */
#include "update/restore_identity.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/messages.h"
#include "tests/logic/update/linked_unit.h"

namespace gw::test {
namespace {

using gw::core::Control;

// GoogleTest calls SetUp before each body, which gives a user identity and lock 1.
// RestoreIdentityOrder calls setUp a second time on the same Harness, so the later settings have
// to replace the earlier ones.
class RestoreIdentityTest : public ::testing::Test {
 protected:
  void setUp(bool userIdn, int lock) {
    linkedUnit(h, 2, userIdn, lock);
    // A marker: failure tests look for it afterwards to show that the restore left NewIDN alone.
    h.st.NewIDN = "previous";
    h.st.MsgSentFlg = 0;
    h.clock.step = 0.01;
  }
  void SetUp() override { setUp(true, 1); }
  Harness h;
};

// writes is the complete expected list, not a subset, so an extra or missing command fails the
// case. pauses is the clock time the whole restore should take, compared with a tolerance of 0.06.
struct OrderCase {
  const char* name;
  bool userIdn;
  int lock;
  std::vector<std::string> writes;
  const char* serverBox;
  double pauses;
};

class RestoreIdentityOrder : public RestoreIdentityTest,
                             public ::testing::WithParamInterface<OrderCase> {};

TEST_P(RestoreIdentityOrder, WritesTheIdentityBackInOrder) {
  const OrderCase& c = GetParam();
  setUp(c.userIdn, c.lock);
  // Taken after setUp, so that only the time spent in the restore is measured.
  const double start = h.clock.now;

  EXPECT_TRUE(gw::update::RestoreIdentity(h.program));

  EXPECT_EQ(h.lib.writes(), c.writes);
  // The MAC write comes right after the serial number, before "*SAV 0",
  // with the buffer that the first link's read left.
  const auto ops = h.lib.ops();
  // Stops the test before ops[2] could index past the end. The first two entries are the writes of
  // revision and serial number, which makes the MAC write the third.
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ(ops[2], "mac_address");
  const auto mac = h.lib.callsOf("mac_address");
  ASSERT_EQ(mac.size(), 1u);
  EXPECT_EQ(mac[0].arg, 1);
  EXPECT_EQ(mac[0].buffer, macBuffer());
  // NewIDN holds the identity read back from the unit even when a user identity is restored; only
  // the server box differs between those cases.
  EXPECT_EQ(h.st.NewIDN, kRestoredIdn);
  EXPECT_EQ(h.view.text(Control::txtSvrResp), c.serverBox);
  const std::vector<std::string> lines = {"Updating Revision level",
                                          "The IDN message has been updated"};
  EXPECT_EQ(h.view.progressLines(), lines);
  EXPECT_FALSE(h.view.isVisible(Control::txtError));
  EXPECT_EQ(h.view.beeps, 0);
  EXPECT_EQ(h.st.MsgSentFlg, 1);
  EXPECT_NEAR(h.clock.now - start, c.pauses, 0.06);
}

// The writes common to every order case. They are also the full list when reading the answer to
// "DIAG:IDN?" fails.
const std::vector<std::string> kHead = {"DIAG:REV 00.03\n", "DIAG:SN 1234567\n",
                                        "*SAV 0\n", "DIAG:IDN?\n"};

std::vector<std::string> withHead(std::vector<std::string> tail) {
  std::vector<std::string> all = kHead;
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

// Only lock 1 adds "CAL:LOCK 1" and a second "*SAV 0", which takes the pauses from 1.3 to 1.6;
// lock 2 behaves like 0. A user identity adds one write before the date and no pause.
INSTANTIATE_TEST_SUITE_P(
    UserIdnAndLock, RestoreIdentityOrder,
    ::testing::Values(
        OrderCase{"user_idn_locked", true, 1,
                  withHead({"CAL:IDN Bench 7 rack B\n", "CAL:DATE 2026-12-16\n",
                            "CAL:LOCK 1\n", "*SAV 0\n"}),
                  kUserIdn, 1.6},
        OrderCase{
            "user_idn_unlocked", true, 0,
            withHead({"CAL:IDN Bench 7 rack B\n", "CAL:DATE 2026-12-16\n"}),
            kUserIdn, 1.3},
        OrderCase{
            "no_user_idn_locked", false, 1,
            withHead({"CAL:DATE 2026-12-16\n", "CAL:LOCK 1\n", "*SAV 0\n"}),
            kRestoredIdn, 1.6},
        OrderCase{"neither", false, 0, withHead({"CAL:DATE 2026-12-16\n"}),
                  kRestoredIdn, 1.3},
        OrderCase{"lock_other_than_one", false, 2,
                  withHead({"CAL:DATE 2026-12-16\n"}), kRestoredIdn, 1.3}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty revision means that no usable point was found in oldIdn, and the test then expects
// kNoRevisionNote among the progress lines.
struct RevisionCase {
  const char* name;
  const char* oldIdn;
  std::optional<std::string> revision;
};

class RevisionFromIdentity
    : public RestoreIdentityTest,
      public ::testing::WithParamInterface<RevisionCase> {};

// Checks RevisionText by itself and then through RestoreIdentity, which works from h.st.OldIDN. A
// missing revision is noted but is no failure: the restore still returns true.
TEST_P(RevisionFromIdentity, WritesTheRevisionOrSaysWhyNot) {
  h.st.OldIDN = GetParam().oldIdn;
  EXPECT_EQ(gw::update::RevisionText(GetParam().oldIdn), GetParam().revision);

  EXPECT_TRUE(gw::update::RestoreIdentity(h.program));

  const auto writes = h.lib.writes();
  ASSERT_FALSE(writes.empty());
  const auto lines = h.view.progressLines();
  const std::string note(gw::update::kNoRevisionNote);
  if (GetParam().revision) {
    // The two characters before the point are sent as they stand, so " 1.03" goes out as "DIAG:REV
    // 1.03" with two spaces.
    EXPECT_EQ(writes.front(), "DIAG:REV " + *GetParam().revision + "\n");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), note), 0);
  } else {
    // Everything but the revision still reaches the unit.
    const std::vector<std::string> rest = {"DIAG:SN 1234567\n",
                                           "*SAV 0\n",
                                           "DIAG:IDN?\n",
                                           "CAL:IDN Bench 7 rack B\n",
                                           "CAL:DATE 2026-12-16\n",
                                           "CAL:LOCK 1\n",
                                           "*SAV 0\n"};
    EXPECT_EQ(writes, rest);
    EXPECT_EQ(h.lib.callsOf("mac_address").size(), 1u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), note), 1);
  }
}

// The first point with at least two characters before it counts: those two are kept and ".03"
// follows, whatever came after the point. In "a.b 00.02" the point at the second character is
// passed over and the later one gives "00.03", while "12.34" in the serial number wins over the
// real revision and gives "12.03".
INSTANTIATE_TEST_SUITE_P(
    Identities, RevisionFromIdentity,
    ::testing::Values(
        RevisionCase{"usual", kOldIdn, "00.03"},
        RevisionCase{"one_digit_major",
                     "Kelvra Electronics, 5246, 1234567,Rev 1.02 Ver 10.03.12",
                     " 1.03"},
        RevisionCase{"point_in_serial_counts_first",
                     "Kelvra Electronics, 5246, 12.34,Rev 00.02 Ver 10.03.12",
                     "12.03"},
        RevisionCase{"point_at_third_character", "ab.cd", "ab.03"},
        RevisionCase{"point_at_second_then_later", "a.b 00.02", "00.03"},
        RevisionCase{"point_at_second_only", "a.bcdef", std::nullopt},
        RevisionCase{"point_at_first_only", ".abcdef", std::nullopt},
        RevisionCase{"no_point", "Kelvra Electronics, 5246, 1234567,Rev 0002",
                     std::nullopt},
        RevisionCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestoreIdentityTest, DateIsSentAsIsoWithTwoDigitMonthAndDay) {
  h.clock.date = {2027, 1, 5};
  gw::update::RestoreIdentity(h.program);
  const auto writes = h.lib.writes();
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "CAL:DATE 2027-01-05\n"),
            1);
}

TEST_F(RestoreIdentityTest, RunAgainFirstClearsTheLockThatTheFirstRunSet) {
  // The first run sets the lock again before the save fails; the unit then
  // refuses every field unless the second run clears it first.
  EXPECT_TRUE(gw::update::RestoreIdentity(h.program));
  // rfind with position 0 can match only at the start, so a result of 0 means that the write
  // begins with this text.
  EXPECT_EQ(h.lib.writes().front().rfind("DIAG:REV ", 0), 0u);
  // Drops the first run's calls so that writes[0] below is the second run's first command. h.st is
  // kept, because the second run depends on what the first left there.
  h.lib.calls.clear();
  EXPECT_TRUE(gw::update::RestoreIdentity(h.program));
  const auto writes = h.lib.writes();
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], "CAL:LOCK 0\n");
  EXPECT_EQ(writes[1].rfind("DIAG:REV ", 0), 0u);
  EXPECT_EQ(writes.back(), "*SAV 0\n");
}

TEST_F(RestoreIdentityTest, EmptySerialNumberIsSentAsTheBareCommand) {
  h.st.SNstring.clear();
  gw::update::RestoreIdentity(h.program);
  EXPECT_EQ(h.lib.writes().at(1), "DIAG:SN \n");
}

// The expected texts pin the number format: a positive status follows a space, as in "Error 7",
// while a negative one brings its own sign, as in "Error-3".
struct MacCase {
  const char* name;
  int status;
  const char* error;
};

class RestoreIdentityMacWrite : public RestoreIdentityTest,
                                public ::testing::WithParamInterface<MacCase> {
};

// The revision and serial number have already gone out when the MAC write fails, but no "*SAV 0"
// follows and the identity is not read back.
TEST_P(RestoreIdentityMacWrite, FailureEndsTheRestoreAtOnce) {
  h.lib.script("mac_address", {GetParam().status, std::nullopt});
  const double start = h.clock.now;

  EXPECT_FALSE(gw::update::RestoreIdentity(h.program));

  EXPECT_EQ(h.view.text(Control::txtError), GetParam().error);
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  const std::vector<std::string> sent = {"DIAG:REV 00.03\n",
                                         "DIAG:SN 1234567\n"};
  EXPECT_EQ(h.lib.writes(), sent);
  EXPECT_EQ(h.lib.ops().back(), "mac_address");
  EXPECT_EQ(h.st.NewIDN, "previous");
  EXPECT_EQ(h.view.progressLines(),
            std::vector<std::string>{"Updating Revision level"});
  EXPECT_NEAR(h.clock.now - start, 1.0, 0.06);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, RestoreIdentityMacWrite,
    ::testing::Values(
        MacCase{"positive", 7, "Device MAC address write Error 7"},
        MacCase{"negative", -3, "Device MAC address write Error-3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a refused write, a failed read of the identity ends the restore. The first "*SAV 0" has
// been sent by then, and MsgSentFlg is 1 despite the failure.
TEST_F(RestoreIdentityTest, FailedIdentityReadSkipsUserIdnDateAndLock) {
  h.lib.script("device_read", {-4, std::nullopt});
  h.view.setText(Control::txtSvrResp, "before");

  EXPECT_FALSE(gw::update::RestoreIdentity(h.program));

  EXPECT_EQ(h.lib.writes(), kHead);
  EXPECT_EQ(h.st.NewIDN, "previous");
  EXPECT_EQ(h.view.text(Control::txtSvrResp), "before");
  EXPECT_EQ(h.view.progressLines(),
            std::vector<std::string>{"Updating Revision level"});
  EXPECT_EQ(h.view.text(Control::txtError), "Device Read Error-4 (DIAG:IDN?)");
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
  EXPECT_EQ(h.st.MsgSentFlg, 1);
}

TEST_F(RestoreIdentityTest,
       RefusedCommandIsReportedAtTheEndThoughLaterOnesPass) {
  // Scripted answers are used up in order, one per call of that name, so the 0 lets the revision
  // pass and the 5 falls on the serial number.
  h.lib.script("device_write", {0, std::nullopt});  // DIAG:REV
  h.lib.script("device_write", {5, std::nullopt});  // DIAG:SN

  EXPECT_FALSE(gw::update::RestoreIdentity(h.program));

  // The rest still went out, and the refusal is what the operator sees.
  EXPECT_EQ(h.lib.writes().size(), 8u);
  EXPECT_EQ(h.st.NewIDN, kRestoredIdn);
  EXPECT_EQ(h.view.text(Control::txtError), "device Write Error 5 (DIAG:SN)");
  EXPECT_TRUE(h.view.isVisible(Control::txtError));
}

// The question mark in the user identity makes "CAL:IDN Who? rack" count as a query, so a second
// read follows it. When that read fails the date is still sent, and the error comes out in the
// final result.
TEST_F(RestoreIdentityTest, UserIdnWithQuestionMarkIsReadAndAFailedReadGoesOn) {
  h.st.userIDN = "Who? rack";
  // The first read, for "DIAG:IDN?", has to succeed, or the restore would stop before the user
  // identity is sent.
  h.lib.script("device_read", {0, std::string(kRestoredIdn) + "\n"});
  h.lib.script("device_read", {9, std::nullopt});

  EXPECT_FALSE(gw::update::RestoreIdentity(h.program));

  const auto writes = h.lib.writes();
  ASSERT_EQ(writes.size(), 8u);
  EXPECT_EQ(writes[4], "CAL:IDN Who? rack\n");
  EXPECT_EQ(writes[5], "CAL:DATE 2026-12-16\n");
  EXPECT_EQ(h.lib.callsOf("device_read").size(), 2u);
  EXPECT_EQ(h.view.text(Control::txtError), "Device Read Error 9 (CAL:IDN)");
}

}  // namespace
}  // namespace gw::test
