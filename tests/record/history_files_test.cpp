// The record's history read from the folder: an update that a later run
// went on with in a file started beside a damaged one is one update.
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

TEST(HistoryFiles, AnUpdateGoesOnInTheFileBesideADamagedOne) {
  TempDir dir("gw-history-");
  const std::string folder = dir.path() + "/gateway-update";
  gw::record::FileRecord record(folder, [] { return std::time_t{1797400000}; });
  std::string id;
  ASSERT_TRUE(record.began({"192.168.0.254",
                            "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver "
                            "10.03.12",
                            "7654321", "3C:4D:5E", std::nullopt, 1},
                           id));
  ASSERT_TRUE(record.stage(id, UpdateStage::FlashStarted));
  // Something else wrote into the file: it is left as it is.
  std::ofstream(gw::record::recordFile(folder, 1), std::ios::app)
      << "not a line of the record\n";
  ASSERT_TRUE(record.stage(id, UpdateStage::Programmed));
  ASSERT_EQ(record.path(), gw::record::recordFile(folder, 2));

  const gw::record::History h = gw::record::readHistory(folder);
  ASSERT_EQ(h.files.size(), 2u);
  ASSERT_EQ(h.entries.size(), 1u);
  const auto& e = h.entries[0];
  EXPECT_EQ(e.update.id, id);
  EXPECT_TRUE(e.update.captured);
  EXPECT_EQ(e.file, gw::record::recordFile(folder, 1));
  EXPECT_TRUE(e.fileDamaged);
  EXPECT_EQ(gw::record::lastStage(e.update), "programmed");
  EXPECT_TRUE(gw::record::readHistory(dir.path() + "/none").entries.empty());
}

}  // namespace
}  // namespace gw::test
