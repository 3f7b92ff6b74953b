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

RecordedLines update(const std::string& id, std::vector<std::string> stages) {
  RecordedLines u;
  u.id = id;
  u.stages = std::move(stages);
  return u;
}

// The first file was damaged after the flash started; the run went on in
// the second one with the same update.
record::History acrossTwoFiles() {
  return gw::record::mergeFiles(
      {recordFile("/s/update-record.txt",
                  lines(update("u-1", {"flash started"})) + "!!\n"),
       recordFile("/s/update-record-2.txt",
                  "u-1 2026-12-16T10:20:00+0100 stage \"programmed\"\n" +
                      lines(update("u-2", {"flash started", "programmed",
                                           "identity restored", "saved",
                                           "verified"})))});
}

TEST(History, GathersAnUpdateFromEveryFile) {
  const record::History h = acrossTwoFiles();
  ASSERT_EQ(h.entries.size(), 2u);
  const auto& first = h.entries[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.update.id, "u-1");
  EXPECT_TRUE(first.update.captured);
  EXPECT_EQ(first.file, "/s/update-record.txt");
  EXPECT_TRUE(first.fileDamaged);
  EXPECT_EQ(first.damagedLine, 9u);
  EXPECT_EQ(gw::record::lastStage(first.update), "programmed");
  EXPECT_EQ(h.entries[1].number, 2);
  EXPECT_TRUE(h.entries[1].update.finished);
}

TEST(History, UnfinishedUpdatesAreThoseWhoseFlashStartedAndNotVerified) {
  const record::History h = historyOf(
      lines(update("u-1", {"flash started"})) +
      lines(update("u-2", {"flash started", "programmed"})) +
      lines(update("u-3", {"flash started", "programmed", "identity restored",
                           "saved", "verified"})) +
      lines(update("u-4", {})));
  const auto unfinished = gw::record::unfinishedUpdates(h);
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
  EXPECT_TRUE(
      gw::record::unfinishedUpdates(historyOf(lines(update("u", {})))).empty());
}

// The newest update of a unit decides whether an earlier run may have left
// its lock cleared: recorded locked and never verified.
TEST(History, ALockLeftClearedByTheNewestUnverifiedUpdateOfTheUnit) {
  const auto locked = [](const std::string& id, std::vector<std::string> s) {
    RecordedLines u = update(id, std::move(s));
    u.lock = "1";
    return u;
  };
  const std::string mac = "0A:1B:2C";
  EXPECT_TRUE(gw::record::lockLeftCleared(historyOf(lines(locked("u-1", {}))),
                                          kUnitIdn, mac));
  EXPECT_FALSE(gw::record::lockLeftCleared(
      historyOf(
          lines(locked("u-1", {})) +
          lines(locked("u-2", {"flash started", "programmed",
                               "identity restored", "saved", "verified"}))),
      kUnitIdn, mac));
  RecordedLines unlocked = update("u-1", {});
  unlocked.lock = "0";
  EXPECT_FALSE(
      gw::record::lockLeftCleared(historyOf(lines(unlocked)), kUnitIdn, mac));
  EXPECT_FALSE(gw::record::lockLeftCleared(historyOf(lines(locked("u-1", {}))),
                                           kUnitIdn, "3C:4D:5E"));
}

TEST(History, OutcomeOfEachKindOfUpdate) {
  RecordedLines failed = update("f", {"flash started"});
  failed.failures = {"Program space 1 Program Error 105"};
  const record::History h =
      historyOf(lines(update("v", {"flash started", "programmed",
                                   "identity restored", "saved", "verified"})) +
                lines(update("n", {})) + lines(failed) +
                lines(update("i", {"flash started", "programmed"})));
  std::vector<std::string> outcomes;
  for (const auto& e : h.entries)
    outcomes.emplace_back(gw::record::outcomeOf(e.update));
  EXPECT_THAT(outcomes,
              ElementsAre("verified", "not started", "failed", "interrupted"));
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(History, TableHasALinePerUpdateAndNamesTheDamagedFile) {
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
          "2  2026-12-16T10:15:30+0100  192.168.0.254  1234567  0A:1B:2C  "
          "verified    verified"));
  EXPECT_THAT(linesOf(err.str()),
              ElementsAre(HasSubstr("/s/update-record.txt is damaged at line "
                                    "9")));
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
      "\"complete_record\":true,\"file\":\"/state/update-record.txt\"}\n");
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
