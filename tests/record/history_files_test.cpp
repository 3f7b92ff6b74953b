// The record's history read from the folder: a damaged line spoils that
// line alone, and an update whose lines stand in two files is one update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "record/file_record.h"
#include "record/history.h"
#include "tests/support/temp_dir.h"

namespace gw::test {
namespace {

using gw::core::UpdateStage;

TEST(HistoryFiles, AnUpdateGoesOnPastADamagedLineAndAcrossFiles) {
  TempDir dir("gw-history-");
  const std::string folder = dir.path() + "/gateway-update";
  gw::record::FileRecord record(folder, [] { return std::time_t{1797400000}; });
  std::string id;
  ASSERT_TRUE(record.began("192.168.0.254",
                           "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver "
                           "10.03.12",
                           "7654321", id));
  ASSERT_TRUE(record.lock(id, 1));
  ASSERT_TRUE(record.userIdentity(id, std::nullopt));
  ASSERT_TRUE(record.mac(id, "3C:4D:5E"));
  ASSERT_TRUE(record.stage(id, UpdateStage::FlashStarted));
  // Something else wrote into the file, and left it without a line feed.
  std::ofstream(gw::record::recordFile(folder, 1), std::ios::app)
      << "not a line of the record";
  ASSERT_TRUE(record.stage(id, UpdateStage::Programmed));
  EXPECT_EQ(record.path(), gw::record::recordFile(folder, 1));
  // An older program went on in a second file.
  std::ofstream(gw::record::recordFile(folder, 2))
      << "gateway-update update record, format 1\n"
      << id << " 2026-12-16T10:20:00+0100 stage \"identity restored\"\n";

  const gw::record::History h = record.history();
  ASSERT_EQ(h.files.size(), 2u);
  EXPECT_THAT(h.files[0].contents.unattributedLines,
              ::testing::ElementsAre(9u));
  ASSERT_EQ(h.entries.size(), 1u);
  const auto& e = h.entries[0];
  EXPECT_EQ(e.update.id, id);
  EXPECT_TRUE(e.update.captured);
  EXPECT_EQ(e.file, gw::record::recordFile(folder, 1));
  EXPECT_EQ(gw::record::lastStage(e.update), "identity restored");
  EXPECT_FALSE(gw::record::whyNotRestorable(e).has_value());
  EXPECT_NE(gw::record::troubleOf(h).find("damaged at line 9"),
            std::string::npos);
  EXPECT_TRUE(
      gw::record::FileRecord(dir.path() + "/none").history().entries.empty());
}

}  // namespace
}  // namespace gw::test
