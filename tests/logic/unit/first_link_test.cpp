/*
 * Tests the first link to a unit, driven by click() against scripted library replies. The branch
 * reads the identity, then the calibration lock, clears the lock where programming is to be
 * offered, and then reads the user identity. For the right model it goes on to the MAC address and
 * the firmware date. What it reads is kept in h.st and the record, because the update writes it
 * back later. Much of the file is about the lock: a lock that was cleared must be set again when a
 * later step fails, if need be over a new link, and the state must say so when that is impossible.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/logic/unit/link_rig.h"

namespace gw::test {
namespace {

using ::testing::Contains;

using gw::core::Control;

// This and the next two identities fall on either side of the release date 100825: 100630 is
// older, 100825 equal and 110201 newer. They lead to the three reports of the date check.
const std::string kOlder = kIdn;  // firmware 10.06.30
const std::string kSameDate =
    "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver 10.08.25";
const std::string kNewer =
    "Kelvra Electronics, 5246, 1234567,Rev 00.04 Ver 11.02.01";

TEST_F(LinkTest, FirstLinkCapturesTheUnitAndOffersProgramming) {
  click();
  // The unit is not locked here, so no "CAL:LOCK 0" stands between the two calibration queries.
  EXPECT_EQ(commands(), (Lines{"DIAG:IDN?", "CAL:LOCK?", "CAL:IDN?"}));
  EXPECT_EQ(h.st.UpdateState, 1);
  EXPECT_EQ(h.st.OldIDN, kIdn);
  EXPECT_EQ(h.st.Lockstate, 0);
  EXPECT_EQ(h.st.userIDNFlg, 0);
  EXPECT_EQ(h.st.macaddr, kMacBuffer);  // the whole buffer, kept for later
  EXPECT_EQ(h.st.SNstring, "1234567");
  EXPECT_EQ(h.lib.callsOf("mac_address")[0].arg, 0);
  // No user identity: the box shows the identity, then the MAC address.
  const std::string response = kIdn + "\r\nMac Address = 0A:1B:2C";
  EXPECT_EQ(serverResponse(), response);
  // The box is repainted once, with the complete text, and not first without the MAC address.
  EXPECT_EQ(h.view.repaints(Control::txtSvrResp), Lines{response});
  EXPECT_EQ(h.view.progressLines().front(),
            "Current firmware dated  100630 needs updating.");
  EXPECT_TRUE(prgmFlash());
  EXPECT_FALSE(errorShown());
  EXPECT_EQ(h.view.beeps, 0);
}

// The word "Manufacturer" occurs in this reply, but not at its start, so the reply still counts as
// a user identity.
TEST_F(LinkTest, UserIdentityIsShownInsteadOfTheIdentity) {
  reply("CAL:IDN?", "Bench 4 gateway, Manufacturer set\n");
  click();
  EXPECT_EQ(h.st.userIDNFlg, 1);
  EXPECT_EQ(h.st.userIDN, "Bench 4 gateway, Manufacturer set");
  EXPECT_EQ(serverResponse(),
            "Bench 4 gateway, Manufacturer set\r\nMac Address = 0A:1B:2C");
}

TEST_F(LinkTest, ManufacturerOnlyAtTheStartMeansNoUserIdentity) {
  // The leading blank moves the word to the second character, which is enough to make this a user
  // identity. The blank is kept in userIDN and only the line end is dropped.
  reply("CAL:IDN?", " Manufacturer default\n");
  click();
  EXPECT_EQ(h.st.userIDNFlg, 1);
  EXPECT_EQ(h.st.userIDN, " Manufacturer default");
}

// A reply to the lock query that is accepted, the value stored for it and whether the lock is then
// cleared.
struct LockCase {
  const char* name;
  std::string reply;
  std::int16_t lockstate;
  bool clears;  // "CAL:LOCK 0" sent
};

class LockValueTest : public LinkTest,
                      public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockValueTest, ReadsTheLockAndClearsIt) {
  reply("CAL:LOCK?", GetParam().reply);
  click();
  EXPECT_EQ(h.st.Lockstate, GetParam().lockstate);
  // In the order every unit of the model has been updated with: the lock
  // is cleared before the user identity is read.
  Lines expected{"DIAG:IDN?", "CAL:LOCK?"};
  // The clearing sits between the two queries, so the expected list is built in that order and not
  // by adding the command at the end.
  if (GetParam().clears) expected.push_back("CAL:LOCK 0");
  expected.push_back("CAL:IDN?");
  EXPECT_EQ(commands(), expected);
  // Older firmware: programming offered, so the lock is not set again.
  EXPECT_TRUE(prgmFlash());
  EXPECT_FALSE(errorShown());
}

// Only the value 1 leads to a clearing: 2 is stored as it is and the lock is left alone. Blanks, a
// carriage return and "1.0" are accepted as 1. A reply with no number counts as 0 and is no error,
// unlike the fractions and oversized numbers among the capture failures below.
INSTANTIATE_TEST_SUITE_P(
    Replies, LockValueTest,
    ::testing::Values(LockCase{"locked", "1\n", 1, true},
                      LockCase{"unlocked", "0\n", 0, false},
                      LockCase{"blanks_around", " 1 \n", 1, true},
                      LockCase{"whole_with_point", "1.0\n", 1, true},
                      LockCase{"carriage_return", "1\r\n", 1, true},
                      LockCase{"other_whole_number", "2\n", 2, false},
                      LockCase{"no_number_counts_as_zero", "none\n", 0, false},
                      LockCase{"empty_reply", "\n", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The exchanges whose replies the update writes back: when one fails or
// its reply can't be trusted, the branch ends without offering programming,
// and a lock it cleared is set again.
struct CaptureFailure {
  const char* name;
  std::string lockReply;
  std::int32_t lockStatus;
  // Covers every write to the unit, queries included: the first is "DIAG:IDN?", the second
  // "CAL:LOCK?". So {0, 9} lets the identity query through and fails the lock query. Writes beyond
  // the end of the list take the fake's default.
  std::vector<std::int16_t> writeStatuses;  // in the order of the writes
  std::string idnReply;
  std::int32_t idnStatus;
  Lines commands;
  const char* error;
  const char* firstLine;
};

class CaptureFailureTest
    : public LinkTest,
      public ::testing::WithParamInterface<CaptureFailure> {};

// Each row breaks one exchange and expects the branch to end right there, with the commands sent
// so far and no others, except for setting a cleared lock again.
TEST_P(CaptureFailureTest, EndsWithTheErrorShownAndPrgmFlashDisabled) {
  const CaptureFailure& c = GetParam();
  reply("CAL:LOCK?", c.lockReply, c.lockStatus);
  reply("CAL:IDN?", c.idnReply, c.idnStatus);
  for (auto status : c.writeStatuses)
    h.lib.script("device_write", {status, {}});
  // Enabled beforehand, so that the check below proves that the branch itself disables the button.
  h.view.setEnabled(Control::cmdLdFlash, true);
  click();
  EXPECT_EQ(commands(), c.commands);
  EXPECT_EQ(errorLine(), c.error);
  EXPECT_TRUE(errorShown());
  EXPECT_FALSE(prgmFlash());
  // The identity was captured before the failure, so the state has already moved on to 1 although
  // programming is not offered.
  EXPECT_EQ(h.st.UpdateState, 1);
  EXPECT_EQ(h.st.OldIDN, kIdn);
  // The MAC address comes after the lock and the user identity, so a failure in either means it is
  // never read.
  EXPECT_TRUE(h.lib.callsOf("mac_address").empty());
  EXPECT_EQ(h.view.progressLines(),
            (Lines{c.firstLine, "The unit can't be updated safely without it.",
                   "Exit and start this program again to retry."}));
}

// Exactly 100 characters without a line end, which is taken as a reply cut off by a full buffer.
// One character less is accepted, as LockReplyOfNinetyNineCharactersIsNotCut shows.
const std::string kCut(100, '1');
// The first progress line names the value that could not be read; the two lines after it are the
// same in every row.
const char* const kLockLine =
    "Unable to read the calibration lock of the unit.";
const char* const kIdnLine = "Unable to read the user identity of the unit.";

// A lock of 1.5, 40000 or -32769 is refused because it is not whole or doesn't fit 16 bits, and
// nothing has been cleared by then. When the user identity fails, the lock value matters: with "0"
// the commands end at "CAL:IDN?", with "1" the lock was already cleared and "CAL:LOCK 1" must
// follow. In the error texts a positive status has a blank before it and a negative one its sign,
// hence "Error 9" but "Error-3".
INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureFailureTest,
    ::testing::Values(
        CaptureFailure{"lock_read_fails",
                       "",
                       6,
                       {},
                       "",
                       0,
                       Lines{"DIAG:IDN?", "CAL:LOCK?"},
                       "Device Read Error 6",
                       kLockLine},
        CaptureFailure{"lock_write_fails",
                       "1\n",
                       0,
                       {0, 9},
                       "",
                       0,
                       Lines{"DIAG:IDN?", "CAL:LOCK?"},
                       "device Write Error 9",
                       kLockLine},
        CaptureFailure{"lock_reply_cut",
                       kCut,
                       0,
                       {},
                       "",
                       0,
                       Lines{"DIAG:IDN?", "CAL:LOCK?"},
                       "Unexpected calibration lock reply",
                       kLockLine},
        CaptureFailure{"lock_fraction",
                       "1.5\n",
                       0,
                       {},
                       "",
                       0,
                       Lines{"DIAG:IDN?", "CAL:LOCK?"},
                       "Unexpected calibration lock reply",
                       kLockLine},
        CaptureFailure{"lock_beyond_16_bits",
                       "40000\n",
                       0,
                       {},
                       "",
                       0,
                       Lines{"DIAG:IDN?", "CAL:LOCK?"},
                       "Unexpected calibration lock reply",
                       kLockLine},
        CaptureFailure{"lock_below_16_bits",
                       "-32769\n",
                       0,
                       {},
                       "",
                       0,
                       Lines{"DIAG:IDN?", "CAL:LOCK?"},
                       "Unexpected calibration lock reply",
                       kLockLine},
        CaptureFailure{"user_identity_read_fails",
                       "0\n",
                       0,
                       {},
                       "",
                       6,
                       Lines{"DIAG:IDN?", "CAL:LOCK?", "CAL:IDN?"},
                       "Device Read Error 6",
                       kIdnLine},
        CaptureFailure{"user_identity_read_fails_when_locked",
                       "1\n",
                       0,
                       {},
                       "",
                       6,
                       Lines{"DIAG:IDN?", "CAL:LOCK?", "CAL:LOCK 0", "CAL:IDN?",
                             "CAL:LOCK 1"},
                       "Device Read Error 6",
                       kIdnLine},
        CaptureFailure{"user_identity_write_fails",
                       "0\n",
                       0,
                       {0, 0, -3},
                       "",
                       0,
                       Lines{"DIAG:IDN?", "CAL:LOCK?", "CAL:IDN?"},
                       "device Write Error-3",
                       kIdnLine},
        CaptureFailure{"user_identity_cut_when_locked",
                       "1\n",
                       0,
                       {},
                       std::string(100, 'U'),
                       0,
                       Lines{"DIAG:IDN?", "CAL:LOCK?", "CAL:LOCK 0", "CAL:IDN?",
                             "CAL:LOCK 1"},
                       "Unexpected user identity reply",
                       kIdnLine}),
    [](const auto& info) { return std::string(info.param.name); });

// If the old value survived the failed read, the state would claim a lock that this unit never
// reported. It must be back at 0, and no lock command may be sent.
TEST_F(LinkTest, UnreadLockOfANewUnitIsNeitherSetNorKept) {
  h.st.Lockstate = 1;  // the lock of a unit updated earlier in this run
  reply("CAL:LOCK?", "", 6);
  reply("DIAG:IDN?", kNewer + "\n");
  click();
  EXPECT_EQ(commands(), (Lines{"DIAG:IDN?", "CAL:LOCK?"}));
  EXPECT_EQ(h.st.Lockstate, 0);
}

// A failed read leaves the text and its flag together as they were, so the two never disagree.
TEST_F(LinkTest, FailedUserIdentityKeepsWhatWasCapturedBefore) {
  h.st.userIDN = "kept";
  h.st.userIDNFlg = 1;
  reply("CAL:IDN?", "", 6);
  click();
  EXPECT_EQ(h.st.userIDN, "kept");
  EXPECT_EQ(h.st.userIDNFlg, 1);
}

TEST_F(LinkTest, LockReplyOfNinetyNineCharactersIsNotCut) {
  // 98 blanks and the digit make 99 characters, the longest reply that doesn't count as cut. The
  // blanks are skipped and the value is 1.
  reply("CAL:LOCK?", std::string(98, ' ') + "1");
  click();
  EXPECT_EQ(h.st.Lockstate, 1);
  EXPECT_TRUE(prgmFlash());
}

// The lock is cleared once programming is offered and the record holds
// the lock: a clearing that fails ends the branch, and the lock is set
// again.
TEST_F(LinkTest, ClearingTheLockFailsAndItIsSetAgain) {
  reply("CAL:LOCK?", "1\n");
  // One status per write: the identity query and the lock query pass, "CAL:LOCK 0" fails with 11.
  // Setting the lock again is the fourth write and takes the default, which succeeds.
  for (int status : {0, 0, 11}) h.lib.script("device_write", {status, {}});
  h.view.setEnabled(Control::cmdLdFlash, true);
  click();
  EXPECT_EQ(commands(),
            (Lines{"DIAG:IDN?", "CAL:LOCK?", "CAL:LOCK 0", "CAL:LOCK 1"}));
  // The line keeps the error of the clearing, since setting the lock again added none of its own.
  EXPECT_EQ(errorLine(), "device Write Error 11");
  EXPECT_FALSE(prgmFlash());
  EXPECT_EQ(h.view.progressLines(),
            (Lines{"Unable to clear the calibration lock of the unit.",
                   "The unit can't be updated safely without it.",
                   "Exit and start this program again to retry."}));
  // The record held the lock, and that it was being cleared, before the
  // unit was told; and that it was set again after.
  ASSERT_EQ(h.record.captured.size(), 1u);
  EXPECT_EQ(h.record.captured[0].lock, 1);
  // The order is the point: the lock value and the intended clearing are on record before the
  // command goes out, so a run that ends in between still leaves a trace of the unit's lock.
  EXPECT_EQ(h.record.log,
            (Lines{"began u1", "lock u1 1", "lock-change u1 cleared",
                   "lock-change u1 set again"}));
}

TEST_F(LinkTest, FailedRelockIsReported) {
  reply("CAL:LOCK?", "1\n");
  // The statuses fit the order of writes that LostLinkRelockTest checks: two queries, the clearing
  // that fails with 11, the lock command that fails with 8, then an identity query and a second
  // lock command that fails with 8 as well.
  for (int status : {0, 0, 11, 8, 0, 8})
    h.lib.script("device_write", {status, {}});
  click();
  EXPECT_EQ(commands().back(), "CAL:LOCK 1");
  // The error of the failed re-lock replaces the 11 of the clearing, as it is what leaves the unit
  // without its lock.
  EXPECT_EQ(errorLine(), "device Write Error 8");
  EXPECT_TRUE(errorShown());
  EXPECT_EQ(h.view.progressLines().back(),
            "The calibration lock could not be set again.");
  // Stays true, so the state still says that this unit's lock is owed.
  EXPECT_TRUE(h.st.LockCleared);
}

// A run that cleared the unit's lock and ended before it set it again
// left the unit unlocked; the record says it was locked.
TEST_F(LinkTest, ALockThatAnEarlierRunLeftClearedIsTakenFromTheRecord) {
  reply("CAL:LOCK?", "0\n");
  // The key joins serial number and MAC address, so the entry applies to this one unit. The value
  // names the earlier update that left the lock cleared.
  h.record.lockLeftBy["1234567|0A:1B:2C"] = "earlier";
  click();
  // The unit itself answered 0; the value from the record wins, and it is also what the new record
  // entry receives.
  EXPECT_EQ(h.st.Lockstate, 1);
  ASSERT_EQ(h.record.captured.size(), 1u);
  EXPECT_EQ(h.record.captured[0].lock, 1);
  EXPECT_TRUE(prgmFlash());
  // This update stands cleared too, so that Exit sets it again and both
  // updates are told.
  EXPECT_TRUE(h.st.LockCleared);
  EXPECT_THAT(h.record.log, Contains("lock-change u1 cleared"));
}

// The unit dropped the connection after the first link cleared its lock
// (or after a clearing whose answer was lost): the lock is set again over
// a new link to the same address, on the same unit only.
struct LostLinkCase {
  // The rows differ in the statuses of the first four writes, in the result of the new link and in
  // the identity found on it.
  const char* name;
  std::vector<std::int16_t> writeStatuses;  // in the order of the writes
  std::int16_t newLinkStatus;
  std::string newLinkIdn;  // the identity the unit gives on the new link
  Lines commands;
  bool relocked;
  const char* error;
};

class LostLinkRelockTest : public LinkTest,
                           public ::testing::WithParamInterface<LostLinkCase> {
};

// The replies are scripted by call order and not by command, since "DIAG:IDN?" is sent twice and
// may have to answer differently on the new link.
TEST_P(LostLinkRelockTest, SetsTheLockAgainOverANewLinkToTheSameUnit) {
  const LostLinkCase& c = GetParam();
  reply("CAL:LOCK?", "1\n");
  for (auto status : c.writeStatuses)
    h.lib.script("device_write", {status, {}});
  h.lib.script("create_link", {0, {}});
  h.lib.script("create_link", {0, {}});
  // The third link is the one made for setting the lock again; the two results before it belong to
  // the first link.
  h.lib.script("create_link", {c.newLinkStatus, {}});
  h.lib.script("device_read", {0, kIdn + "\n"});
  h.lib.script("device_read", {0, "1\n"});
  // Read only if the new link comes up: the identity that decides whether the lock command may be
  // sent there.
  h.lib.script("device_read", {0, c.newLinkIdn + "\n"});
  click();
  EXPECT_EQ(commands(), c.commands);
  const auto links = h.lib.callsOf("create_link");
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[2].text, "192.168.0.254");
  // The flag falls only when the lock command succeeded. With a refused link or another unit it
  // stays set.
  EXPECT_EQ(h.st.LockCleared, !c.relocked);
  // Compares two truth values, so the message must appear when the lock stayed off and must be
  // absent when it was set again.
  EXPECT_EQ(h.view.progressLines().back() ==
                "The calibration lock could not be set again.",
            !c.relocked);
  // The error that ended the branch, or the re-lock's own.
  EXPECT_EQ(errorLine(), c.error);
  EXPECT_TRUE(errorShown());
  EXPECT_FALSE(prgmFlash());
  // The new link, or none: the old one went with its connection.
  EXPECT_EQ(h.st.budlink, c.newLinkStatus == 0 ? h.lib.nextLinkId - 1 : 0);
}

// In each row the two queries pass, then the clearing and the first attempt to lock again fail on
// the old link. On the new link the writes succeed. A refused link ends the commands after four,
// and another unit ends them after the identity query. That other unit gives kNewer, which has the
// same serial number 1234567 but a different revision and date, so a matching serial number alone
// is not enough to have the lock set.
INSTANTIATE_TEST_SUITE_P(
    Cases, LostLinkRelockTest,
    ::testing::Values(
        LostLinkCase{"clearing_dropped",
                     {0, 0, -9, -9},
                     0,
                     kIdn,
                     {"DIAG:IDN?", "CAL:LOCK?", "CAL:LOCK 0", "CAL:LOCK 1",
                      "DIAG:IDN?", "CAL:LOCK 1"},
                     true,
                     "device Write Error-9"},
        // The clearing may have been done though its answer was lost.
        LostLinkCase{"clearing_answer_lost",
                     {0, 0, -3, -3},
                     0,
                     kIdn,
                     {"DIAG:IDN?", "CAL:LOCK?", "CAL:LOCK 0", "CAL:LOCK 1",
                      "DIAG:IDN?", "CAL:LOCK 1"},
                     true,
                     "device Write Error-3"},
        LostLinkCase{"new_link_refused",
                     {0, 0, -9, -9},
                     -4,
                     kIdn,
                     {"DIAG:IDN?", "CAL:LOCK?", "CAL:LOCK 0", "CAL:LOCK 1"},
                     false,
                     "device Write Error-9"},
        LostLinkCase{
            "another_unit_on_the_new_link",
            {0, 0, -9, -9},
            0,
            kNewer,
            {"DIAG:IDN?", "CAL:LOCK?", "CAL:LOCK 0", "CAL:LOCK 1", "DIAG:IDN?"},
            false,
            "device Write Error-9"}),
    [](const auto& info) { return std::string(info.param.name); });

// A locked unit's lock is cleared only where programming is offered, and
// set again where the capture then fails; otherwise it is left alone.
struct EndCase {
  // The rows are the ways the branch can end for a unit whose lock reads 1, with the lock commands
  // each end allows.
  const char* name;
  std::string idn;
  std::int32_t macStatus;
  bool offered;
  const char* error;  // empty: the error line stays hidden
  Lines progress;
  // After "DIAG:IDN?" and "CAL:LOCK?": cleared where programming is
  // offered, set again where the capture then fails.
  Lines lockCommands = {"CAL:LOCK 0", "CAL:IDN?"};
};

class LockedEndTest : public LinkTest,
                      public ::testing::WithParamInterface<EndCase> {};

TEST_P(LockedEndTest, ClearsTheLockOnlyWhenProgrammingIsOffered) {
  const EndCase& c = GetParam();
  reply("DIAG:IDN?", c.idn + "\n");
  reply("CAL:LOCK?", "1\n");
  // Set as the default, so it holds for every MAC address call of the click, however many there
  // are.
  h.lib.setDefault("mac_address", {c.macStatus, {}});
  click();
  Lines expected{"DIAG:IDN?", "CAL:LOCK?"};
  // The two queries are common to all rows; from there on the rows differ.
  expected.insert(expected.end(), c.lockCommands.begin(), c.lockCommands.end());
  EXPECT_EQ(commands(), expected);
  EXPECT_EQ(prgmFlash(), c.offered);
  // The conversion to std::string makes this compare the text; comparing the two pointers would
  // say nothing about it.
  EXPECT_EQ(errorShown(), std::string(c.error) != "");
  if (std::string(c.error) != "") {
    EXPECT_EQ(errorLine(), c.error);
  }
  EXPECT_EQ(h.view.progressLines(), c.progress);
  EXPECT_EQ(h.st.UpdateState, 1);
  // The value read from the unit is kept even after the lock was cleared, as it is what has to be
  // restored later.
  EXPECT_EQ(h.st.Lockstate, 1);
}

// same_date is offered programming although its text says there is no need, so its lock is cleared
// too. With newer firmware, another model or an unreadable identity the lock is never touched, and
// only the user identity is read. In mac_read_fails the identity alone would allow programming, so
// the lock is cleared first; the MAC address then fails and "CAL:LOCK 1" puts it back.
INSTANTIATE_TEST_SUITE_P(
    Ends, LockedEndTest,
    ::testing::Values(
        EndCase{"older_firmware",
                kOlder,
                0,
                true,
                "",
                {"Current firmware dated  100630 needs updating.",
                 "New firmware revision date is 100825.",
                 "Please verify that this is the correct unit to be updated.",
                 "Next press the Program Flash Button to update this unit."}},
        EndCase{"same_date",
                kSameDate,
                0,
                true,
                "",
                {"Current firmware dated 100825 is the same as the new "
                 "revision date.",
                 "The current firmware does not need updating.",
                 "Press Exit to end this program."}},
        EndCase{"newer_firmware",
                kNewer,
                0,
                false,
                "",
                {"Current firmware is newer than this revision date.",
                 "Press Exit to end this program."},
                {"CAL:IDN?"}},
        EndCase{"other_model",
                "Kelvra Electronics, 5245, 1234567,Rev 00.02 Ver 10.06.30",
                0,
                false,
                "",
                {"Alert!  Linked server is not an 5246",
                 "Relink to another server or Exit this program."},
                {"CAL:IDN?"}},
        EndCase{"mac_read_fails",
                kOlder,
                7,
                false,
                "Device MAC address read Error 7",
                {"Unable to update unit without a MAC Address"},
                {"CAL:LOCK 0", "CAL:IDN?", "CAL:LOCK 1"}},
        EndCase{"unreadable_identity",
                "Kelvra Electronics, 5246 1234567 Rev 00.02 Ver 10.06.30",
                0,
                false,
                "",
                {"The serial number and firmware date could not be read from "
                 "the unit's identity.",
                 "This unit can't be updated with this program."},
                {"CAL:IDN?"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, OtherModelIsAlertedWithTwoBeepsAndNoMacRead) {
  reply("DIAG:IDN?",
        "Kelvra Electronics, 5245, 1234567,Rev 00.02 Ver 10.06.30\n");
  click();
  EXPECT_EQ(h.view.beeps, 2);
  // The last thing logged is a beep, so the alert text is already in the window when it sounds.
  EXPECT_EQ(h.view.log.back(), "beep");
  EXPECT_TRUE(h.lib.callsOf("mac_address").empty());
  EXPECT_FALSE(errorShown());
  EXPECT_FALSE(prgmFlash());
  EXPECT_EQ(commands().size(), 3u);  // not locked: nothing to set again
}

// The model field says 5200 and the digits 5246 occur only in the serial number 5246000, which is
// enough: the whole identity is searched.
TEST_F(LinkTest, ModelNumberAnywhereInTheIdentityPasses) {
  reply("DIAG:IDN?",
        "Kelvra Electronics, 5200, 5246000,Rev 00.02 Ver 10.06.30\n");
  click();
  // The MAC address is read only once the model check has passed, which makes this call the proof
  // of it.
  EXPECT_FALSE(h.lib.callsOf("mac_address").empty());
  EXPECT_EQ(h.st.SNstring, "5246000");
}

// A negative status is shown with its sign and no blank, so -2 gives "Error-2".
TEST_F(LinkTest, FailedMacReadBeepsBeforeTheProgressText) {
  h.lib.setDefault("mac_address", {-2, {}});
  click();
  EXPECT_EQ(errorLine(), "Device MAC address read Error-2");
  EXPECT_EQ(h.view.beeps, 1);
  // The last two log entries: the beep comes first and the progress text after it, the reverse of
  // the alert for another model.
  const Lines tail(h.view.log.end() - 2, h.view.log.end());
  EXPECT_EQ(tail, (Lines{"beep",
                         "text txtResults=Unable to update unit "
                         "without a MAC Address"}));
  // The date check did not run.
  EXPECT_EQ(h.view.progressLines(),
            (Lines{"Unable to update unit without a MAC Address"}));
}

// UpdateState alone makes this a first link: at 0 the branch runs although OldIDN still holds the
// identity of the earlier unit, which is then replaced by the new one.
TEST_F(LinkTest, FirstLinkRunsAgainForANewUnitAfterACompletedUpdate) {
  h.st.OldIDN = kSameDate;  // the unit updated earlier in this run
  h.st.UpdateState = 0;
  click();
  EXPECT_EQ(h.st.OldIDN, kIdn);
  EXPECT_EQ(h.st.UpdateState, 1);
  EXPECT_TRUE(prgmFlash());
}

}  // namespace
}  // namespace gw::test
