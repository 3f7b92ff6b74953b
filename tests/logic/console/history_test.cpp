// The record's updates gathered from every file, numbered, and printed as
// a table or JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "console/history_print.h"
#include "tests/logic/console/record_lines.h"

namespace gw::test {
namespace {

using gw::console::Exit;
using gw::record::History;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

RecordedLines update(const std::string& id, std::vector<std::string> stages,
                     const std::string& serial = "1234567") {
  RecordedLines u;
  u.id = id;
  u.stages = std::move(stages);
  u.serial = serial;
  return u;
}

// A line the first file holds after the flash started was damaged; a later
// run appended to the same update in a second file.
record::History acrossTwoFiles() {
  return gw::record::mergeFiles(
      {recordFile("/s/update-record.txt",
                  lines(update("u-1", {"flash started"})) + "!!\n"),
       recordFile("/s/update-record-2.txt",
                  "u-1 2026-12-16T10:20:00+0100 stage \"programmed\"\n" +
                      lines(update("u-2",
                                   {"flash started", "programmed",
                                    "identity restored", "saved", "verified"},
                                   "7654321")))});
}

TEST(History, GathersAnUpdateFromEveryFile) {
  const record::History h = acrossTwoFiles();
  ASSERT_EQ(h.entries.size(), 2u);
  const auto& first = h.entries[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.update.id, "u-1");
  EXPECT_TRUE(first.update.captured);
  EXPECT_EQ(first.file, "/s/update-record.txt");
  EXPECT_THAT(h.files[0].contents.unattributedLines, ElementsAre(9u));
  EXPECT_EQ(gw::record::lastStage(first.update), "programmed");
  // The damaged line names nobody: the update whose lines are whole stays
  // restorable, and the trouble is told.
  EXPECT_FALSE(gw::record::whyNotRestorable(first).has_value());
  EXPECT_EQ(gw::record::troubleOf(h),
            "The record file /s/update-record.txt is damaged at line 9");
  EXPECT_EQ(h.entries[1].number, 2);
  EXPECT_TRUE(h.entries[1].update.finished);
}

TEST(History, UnfinishedUpdatesAreThoseWhoseFlashStartedAndNotVerified) {
  const record::History h =
      historyOf(lines(update("u-1", {"flash started"})) +
                lines(update("u-2", {"flash started", "programmed"})) +
                lines(update("u-3",
                             {"flash started", "programmed",
                              "identity restored", "saved", "verified"},
                             "7654321")) +
                lines(update("u-4", {})));
  const auto unfinished = gw::record::unfinishedUpdates(h).unfinished;
  ASSERT_EQ(unfinished.size(), 2u);
  EXPECT_EQ(unfinished[0].id, "u-1");
  EXPECT_EQ(unfinished[0].number, 1);
  EXPECT_FALSE(unfinished[0].programmed);
  EXPECT_EQ(unfinished[1].id, "u-2");
  EXPECT_TRUE(unfinished[1].programmed);
  EXPECT_EQ(gw::record::findUpdate(h, "1")->update.id, "u-1");
  EXPECT_EQ(gw::record::findUpdate(h, "u-3")->number, 3);
  EXPECT_EQ(gw::record::findUpdate(h, "5"), nullptr);
  EXPECT_EQ(gw::record::findUpdate(h, "u-9"), nullptr);
  EXPECT_TRUE(gw::record::unfinishedUpdates(historyOf(lines(update("u", {}))))
                  .unfinished.empty());
}

// The newest update of a unit, by its serial number and MAC, decides
// whether an earlier run left its lock cleared: cleared and not set again.
TEST(History, ALockLeftClearedByTheNewestUpdateOfTheUnit) {
  const auto changed = [](const std::string& id,
                          std::vector<std::string> changes,
                          std::vector<std::string> stages = {}) {
    RecordedLines u = update(id, std::move(stages));
    u.lockChanges = std::move(changes);
    return u;
  };
  const std::string serial = "1234567", mac = "0A:1B:2C";
  const auto by = [&](const std::string& text, const std::string& m) {
    return gw::record::lockLeftClearedBy(historyOf(text), serial, m);
  };
  EXPECT_EQ(by(lines(changed("u-1", {"cleared"})), mac), "u-1");
  // Exit set it again.
  EXPECT_EQ(by(lines(changed("u-1", {"cleared", "set again"})), mac),
            std::nullopt);
  // The firmware changed since: the serial number and MAC still tell.
  RecordedLines updated = changed("u-1", {"cleared"});
  updated.identity = "Kelvra Electronics, 5246, 1234567,Rev 00.03 Ver 10.08.25";
  EXPECT_EQ(by(lines(updated), mac), "u-1");
  EXPECT_EQ(by(lines(changed("u-1", {"cleared"})), "3C:4D:5E"), std::nullopt);
  // A later verified update of the unit set it back.
  EXPECT_EQ(
      by(lines(changed("u-1", {"cleared"})) +
             lines(update("u-2", {"flash started", "programmed",
                                  "identity restored", "saved", "verified"})),
         mac),
      std::nullopt);
  // Locked in the record but never cleared: nothing to take back.
  EXPECT_EQ(by(lines(update("u-1", {})), mac), std::nullopt);
  // This run's own update is passed over.
  EXPECT_EQ(gw::record::lockLeftClearedBy(
                historyOf(lines(changed("u-1", {"cleared"})) +
                          lines(update("u-2", {}))),
                serial, mac, "u-2"),
            "u-1");
}

// A first step refused on the PC takes "flash started" back; a later
// attempt that may have reached the unit starts it again.
TEST(History, NothingSentTakesTheFlashStartBack) {
  const record::History h = historyOf(
      lines(update("a", {"flash started", "nothing sent"})) +
      lines(update("b", {"flash started", "nothing sent", "flash started"},
                   "7654321")));
  EXPECT_EQ(gw::record::outcomeOf(h.entries[0]), "not started");
  EXPECT_FALSE(gw::record::flashStarted(h.entries[0].update));
  EXPECT_TRUE(gw::record::flashStarted(h.entries[1].update));
  std::vector<std::string> offered;
  for (const auto& u : gw::record::unfinishedUpdates(h).unfinished)
    offered.push_back(u.id);
  EXPECT_THAT(offered, ElementsAre("b"));
}

// "flash again" takes a programmed flash back (it may have reached another
// unit); a flash programmed after it counts again.
TEST(History, FlashAgainTakesTheProgrammedFlashBack) {
  const record::History h = historyOf(
      lines(update("a", {"flash started", "programmed", "flash again"})) +
      lines(update("b",
                   {"flash started", "programmed", "flash again",
                    "flash started", "programmed"},
                   "7654321")));
  std::vector<std::pair<std::string, bool>> offered;
  for (const auto& u : gw::record::unfinishedUpdates(h).unfinished)
    offered.emplace_back(u.id, u.programmed);
  EXPECT_THAT(offered, ElementsAre(std::pair<std::string, bool>("a", false),
                                   std::pair<std::string, bool>("b", true)));
}

TEST(History, OutcomeOfEachKindOfUpdate) {
  RecordedLines failed = update("f", {"flash started"});
  failed.failures = {"Program space 1 Program Error 105"};
  RecordedLines lockLeft = update("l", {});
  lockLeft.lockChanges = {"cleared"};
  RecordedLines closed = update("c", {"flash started"});
  closed.closed = "unit scrapped";
  closed.serial = "7777777";
  RecordedLines older = update("s", {"flash started"});
  older.serial = "5555555";
  RecordedLines newer =
      update("s2", {"flash started", "programmed", "identity restored", "saved",
                    "verified"});
  newer.serial = "5555555";
  const record::History h =
      historyOf(lines(update("v",
                             {"flash started", "programmed",
                              "identity restored", "saved", "verified"},
                             "9999999")) +
                lines(update("n", {})) + lines(failed) +
                lines(update("i", {"flash started", "programmed"})) +
                lines(lockLeft) + lines(closed) + lines(older) + lines(newer));
  std::vector<std::string> outcomes;
  for (const auto& e : h.entries)
    outcomes.emplace_back(gw::record::outcomeOf(e));
  EXPECT_THAT(outcomes, ElementsAre("verified", "not started", "failed",
                                    "interrupted", "lock left cleared",
                                    "closed", "superseded", "verified"));
  // Neither a closed nor a superseded update is offered any more.
  std::vector<std::string> offered;
  for (const auto& u : gw::record::unfinishedUpdates(h).unfinished)
    offered.push_back(u.id);
  EXPECT_THAT(offered, ElementsAre("f", "i"));
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A later verified update that captured another user identity or lock may
// have captured what an interruption left: it supersedes nothing.
TEST(History, OnlyTheSameIdentityVerifiedLaterSupersedes) {
  RecordedLines first = update("u-1", {"flash started", "programmed"});
  RecordedLines recaptured =
      update("u-2", {"flash started", "programmed", "identity restored",
                     "saved", "verified"});
  recaptured.user = std::nullopt;
  recaptured.lock = "0";
  const record::History h = historyOf(lines(first) + lines(recaptured));
  EXPECT_FALSE(h.entries[0].superseded);
  EXPECT_EQ(gw::record::outcomeOf(h.entries[0]), "interrupted");
}

TEST(History, TableHasALinePerUpdateAndNamesTheDamagedLine) {
  std::ostringstream out, err;
  EXPECT_EQ(gw::console::printHistory(acrossTwoFiles(), "/s", out, err),
            Exit::Verified);
  EXPECT_THAT(
      linesOf(out.str()),
      ElementsAre(
          "#  when                      address        serial   MAC       "
          "last stage  outcome",
          "1  2026-12-16T10:15:30+0100  192.168.0.254  1234567  0A:1B:2C  "
          "programmed  interrupted",
          "2  2026-12-16T10:15:30+0100  192.168.0.254  7654321  0A:1B:2C  "
          "verified    verified"));
  EXPECT_THAT(linesOf(err.str()),
              ElementsAre("history: /s/update-record.txt: line 9 is damaged "
                          "or cut short; it is skipped"));
}

TEST(History, JsonHasAnObjectPerUpdate) {
  RecordedLines u = update("u-1", {"flash started"});
  u.user = std::nullopt;
  u.failures = {"Boot \"Block\""};
  std::ostringstream out, err;
  gw::console::printHistoryJson(historyOf(lines(u)), out, err);
  EXPECT_EQ(
      out.str(),
      "{\"number\":1,\"id\":\"u-1\",\"began\":\"2026-12-16T10:15:30+0100\","
      "\"address\":\"192.168.0.254\",\"identity\":\"Kelvra Electronics, "
      "5246, 1234567,Rev 00.02 Ver 10.06.30\",\"serial\":\"1234567\","
      "\"mac\":\"0A:1B:2C\",\"user_identity\":null,\"lock\":1,"
      "\"last_stage\":\"flash started\",\"outcome\":\"failed\","
      "\"stages\":[{\"stage\":\"flash started\",\"time\":"
      "\"2026-12-16T10:15:30+0100\"}],\"failures\":[{\"text\":\"Boot "
      "\\\"Block\\\"\",\"time\":\"2026-12-16T10:15:30+0100\"}],"
      "\"flash_started\":true,\"complete_record\":true,\"restorable\":true,"
      "\"file\":\"/state/update-record.txt\"}\n");
  EXPECT_THAT(err.str(), IsEmpty());
}

TEST(History, AFileThatCanNotBeReadIsAFailure) {
  gw::record::RecordFileRead unreadable;
  unreadable.path = "/s/update-record.txt";
  unreadable.why = "Permission denied";
  std::ostringstream out, err;
  EXPECT_EQ(gw::console::printHistory(gw::record::mergeFiles({unreadable}),
                                      "/s", out, err),
            Exit::OtherFailure);
  EXPECT_EQ(out.str(), "No updates recorded in /s.\n");
  EXPECT_EQ(err.str(), "history: /s/update-record.txt: Permission denied\n");
}

}  // namespace
}  // namespace gw::test
