// The update record on disk: what a later restore reads back is exactly
// what the first link captured, whatever a crash left of the file, and a
// file that is not a sound record is never written to.
#include "record/file_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "record/record_format.h"
#include "record/record_reader.h"
#include "tests/support/temp_dir.h"

namespace gw::test {
namespace {

using gw::core::CapturedUnit;
using gw::core::UpdateStage;
using gw::record::FileRecord;
using gw::record::RecordContents;
using ::testing::HasSubstr;

constexpr std::time_t kT0 = 1797400000;  // a fixed moment of 2026

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void spill(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

const CapturedUnit kUnit{"192.168.0.254",
                         "Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver "
                         "10.03.12",
                         "7654321",
                         "3C:4D:5E",
                         "Bench 7 gateway",
                         1};

// Writes every captured value of `unit` as the first link does, value by
// value; false at the first write that fails.
bool captureWhole(FileRecord& r, const CapturedUnit& unit, std::string& id) {
  return r.began(unit.address, unit.identity, unit.serial, id) &&
         r.lock(id, unit.lock) && r.userIdentity(id, unit.userIdentity) &&
         r.mac(id, unit.mac);
}

// A record in a folder of its own, its clock standing still unless moved.
class RecordFolder : public ::testing::Test {
 protected:
  FileRecord record() {
    return FileRecord(folder(), [this] { return now; });
  }
  std::string folder() const { return dir_.path() + "/state/gateway-update"; }
  std::string file(int n = 1) const {
    return gw::record::recordFile(folder(), n);
  }
  RecordContents read(int n = 1) const {
    RecordContents c;
    EXPECT_TRUE(gw::record::readRecord(file(n), c)) << file(n);
    return c;
  }

  std::time_t now = kT0;

 private:
  TempDir dir_{"gw-record-"};
};

struct ValueCase {
  const char* name;
  CapturedUnit unit;
};

class RoundTrip : public RecordFolder,
                  public ::testing::WithParamInterface<ValueCase> {};

TEST_P(RoundTrip, EveryValueReadsBackExactly) {
  FileRecord r = record();
  std::string id;
  ASSERT_TRUE(captureWhole(r, GetParam().unit, id)) << r.lastError();

  const RecordContents c = read();
  ASSERT_TRUE(c.ours);
  EXPECT_TRUE(c.damagedLines.empty());
  ASSERT_EQ(c.updates.size(), 1u);
  EXPECT_EQ(c.updates[0].id, id);
  EXPECT_TRUE(c.updates[0].captured);
  EXPECT_EQ(c.updates[0].unit, GetParam().unit);
  EXPECT_EQ(c.updates[0].began, gw::record::recordTime(kT0));
  // One value, one line: a line feed in a value never starts a new one.
  const std::string text = slurp(file());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  for (char ch : text)
    EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << int(ch);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RoundTrip,
    ::testing::Values(
        ValueCase{"plain", kUnit},
        ValueCase{"no_user_identity",
                  {"192.168.0.254", "Kelvra Electronics, 5246, 7654321,Rev",
                   "7654321", "3C:4D:5E", std::nullopt, 0}},
        // An empty user identity is one the unit had, unlike none.
        ValueCase{"empty_values", {"", "", "", "", "", 0}},
        ValueCase{
            "quotes_and_backslashes",
            {"192.168.0.254", "a\"b\\c\\\"", "\\x41", "\"", "none", -32768}},
        ValueCase{"line_breaks_and_control_bytes",
                  {"192.168.0.254", "one\r\ntwo\n", std::string("7\0 5", 4),
                   "\t3C:4D:5E\x7F", "bell\x07 esc\x1B", 32767}},
        ValueCase{"eight_bit_bytes",
                  {"192.168.0.254", "Kelvra \xC9lectronics \xFF", "\x80",
                   "3C:4D:5E   ",
                   "Pr\xFC"
                   "fplatz 7",
                   2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordFolder, APersonCanReadIt) {
  FileRecord r = record();
  std::string id;
  ASSERT_TRUE(r.began(kUnit.address, kUnit.identity, kUnit.serial, id));
  ASSERT_TRUE(r.lock(id, kUnit.lock));
  ASSERT_TRUE(r.lockChange(id, gw::core::LockChange::Cleared));
  ASSERT_TRUE(r.userIdentity(id, kUnit.userIdentity));
  ASSERT_TRUE(r.mac(id, kUnit.mac));
  now += 30;
  ASSERT_TRUE(r.stage(id, UpdateStage::FlashStarted));
  ASSERT_TRUE(r.failure(id, "Program space 1 Program Error 105"));

  const std::string t0 = gw::record::recordTime(kT0);
  const std::string t1 = gw::record::recordTime(kT0 + 30);
  EXPECT_EQ(slurp(file()),
            "gateway-update update record, format 2\n" + id + " " + t0 +
                " began \"192.168.0.254\"\n" + id + " " + t0 +
                " identity \"Kelvra Electronics, 5246, 7654321,Rev 00.02 Ver "
                "10.03.12\"\n" +
                id + " " + t0 + " serial \"7654321\"\n" + id + " " + t0 +
                " lock \"1\"\n" + id + " " + t0 + " lock-change \"cleared\"\n" +
                id + " " + t0 + " user-identity \"Bench 7 gateway\"\n" + id +
                " " + t0 + " mac \"3C:4D:5E\"\n" + id + " " + t1 +
                " stage \"flash started\"\n" + id + " " + t1 +
                " failure \"Program space 1 Program Error 105\"\n");
}

TEST_F(RecordFolder, StagesAndFailuresReadBackInOrderWithTheirTimes) {
  FileRecord r = record();
  std::string first, second;
  ASSERT_TRUE(captureWhole(r, kUnit, first));
  ASSERT_TRUE(captureWhole(r, kUnit, second));  // the same second: another id
  EXPECT_NE(first, second);
  now += 5;
  ASSERT_TRUE(r.stage(first, UpdateStage::FlashStarted));
  ASSERT_TRUE(r.failure(first, "Webservice flash save error 110 - Retry."));
  ASSERT_TRUE(r.stage(first, UpdateStage::Programmed));
  // A later run goes on with an update that an earlier one began.
  FileRecord later = record();
  now += 5;
  for (UpdateStage s :
       {UpdateStage::Restored, UpdateStage::Saved, UpdateStage::Verified})
    ASSERT_TRUE(later.stage(first, s));

  const RecordContents c = read();
  ASSERT_EQ(c.updates.size(), 2u);
  const auto& u = c.updates[0];
  EXPECT_EQ(u.id, first);
  EXPECT_TRUE(u.finished);
  const std::string t5 = gw::record::recordTime(kT0 + 5);
  const std::string t10 = gw::record::recordTime(kT0 + 10);
  EXPECT_EQ(u.stages,
            (std::vector<gw::record::StageAt>{{UpdateStage::FlashStarted, t5},
                                              {UpdateStage::Programmed, t5},
                                              {UpdateStage::Restored, t10},
                                              {UpdateStage::Saved, t10},
                                              {UpdateStage::Verified, t10}}));
  EXPECT_EQ(u.failures, (std::vector<gw::record::FailureAt>{
                            {"Webservice flash save error 110 - Retry.", t5}}));
  EXPECT_FALSE(c.updates[1].finished);
  EXPECT_TRUE(c.updates[1].stages.empty());
}

// A crash can cut the file anywhere in its last write.  Whatever it left,
// no value reads back other than it was written, and the next run's lines
// stand whole on lines of their own.
TEST_F(RecordFolder, ACutAnywhereLosesOnlyTheLinesItCut) {
  std::string whole;
  std::string id;
  {
    FileRecord r = record();
    ASSERT_TRUE(captureWhole(r, kUnit, id));
    ASSERT_TRUE(r.stage(id, UpdateStage::FlashStarted));
    whole = slurp(file());
  }
  const std::size_t header = gw::record::kHeader.size() + 1;
  for (std::size_t cut = header + 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut));
    spill(file(), whole.substr(0, cut));
    const RecordContents c = read();
    ASSERT_TRUE(c.ours);
    // Cut at the line feed or just before it, the last line is whole; else
    // it is the one line lost, and it names its update where it got that
    // far.
    const bool lastLineWhole = whole[cut - 1] == '\n' || whole[cut] == '\n';
    EXPECT_EQ(c.damagedLines.size(), lastLineWhole ? 0u : 1u);
    if (!c.updates.empty()) {
      const auto& u = c.updates[0];
      const CapturedUnit& got = u.unit;
      // Each value is there whole or not at all.
      for (const auto& [value, full] :
           {std::pair{got.address, kUnit.address},
            std::pair{got.identity, kUnit.identity},
            std::pair{got.serial, kUnit.serial}, std::pair{got.mac, kUnit.mac}})
        EXPECT_TRUE(value.empty() || value == full) << value;
      EXPECT_TRUE(!got.userIdentity || got.userIdentity == kUnit.userIdentity);
      EXPECT_EQ(u.captured, got == kUnit);
      EXPECT_TRUE(u.stages.empty() ||
                  u.stages[0].stage == UpdateStage::FlashStarted);
    }

    FileRecord next = record();
    ASSERT_TRUE(next.stage(id, UpdateStage::Programmed)) << next.lastError();
    EXPECT_EQ(next.path(), file()) << "a cut file is still the record";
    const RecordContents after = read();
    EXPECT_EQ(after.damagedLines.size(), lastLineWhole ? 0u : 1u);
    EXPECT_FALSE(after.endsCut);
    ASSERT_FALSE(after.updates.empty());
    EXPECT_EQ(after.updates[0].stages.back().stage, UpdateStage::Programmed);
  }
}

struct DamageCase {
  const char* name;
  std::string contents;  // of the first file
  bool folder;           // a folder of the first file's name instead
  int writtenTo;         // the file the record goes on in
};

class DamagedOrForeign : public RecordFolder,
                         public ::testing::WithParamInterface<DamageCase> {};

// A damaged line spoils that line alone: the record goes on in its file,
// on a line of its own, and the file's lines stay as they were.  A file
// that is not a record is left alone, and the record goes on beside it.
TEST_P(DamagedOrForeign, KeepsWhatTheFileHeld) {
  const DamageCase& c = GetParam();
  std::filesystem::create_directories(folder());
  if (c.folder)
    std::filesystem::create_directory(file());
  else
    spill(file(), c.contents);

  FileRecord r = record();
  std::string id;
  ASSERT_TRUE(captureWhole(r, kUnit, id)) << r.lastError();
  ASSERT_TRUE(r.stage(id, UpdateStage::FlashStarted));

  EXPECT_EQ(r.path(), file(c.writtenTo));
  const std::string text = slurp(file());
  if (!c.folder && c.writtenTo == 1 && c.contents.size() > 12) {
    EXPECT_EQ(text.substr(0, c.contents.size()), c.contents);
  }
  if (!c.folder && c.writtenTo != 1) {
    EXPECT_EQ(text, c.contents);
  }
  const gw::record::History h = r.history();
  const gw::record::HistoryEntry* e = gw::record::findUpdate(h, id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->update.unit, kUnit);
  EXPECT_FALSE(gw::record::whyNotRestorable(*e).has_value());
}

const std::string kHeaderLine = std::string(gw::record::kHeader) + "\n";
const std::string kGoodLine =
    "20261216-101530-42 2026-12-16T10:15:30+0100 serial \"7654321\"\n";

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedOrForeign,
    ::testing::Values(
        DamageCase{"someone_elses_file", "my notes\nabout units\n", false, 2},
        DamageCase{"another_format",
                   "gateway-update update record, format 3\n" + kGoodLine,
                   false, 2},
        DamageCase{"a_folder_of_that_name", "", true, 2},
        // A program that ended before its header was whole made it.
        DamageCase{"empty_file", "", false, 1},
        DamageCase{"half_a_header", kHeaderLine.substr(0, 12), false, 1},
        DamageCase{"format_1",
                   "gateway-update update record, format 1\n" + kGoodLine,
                   false, 1},
        DamageCase{"a_line_no_writer_writes",
                   kHeaderLine + "hello world\n" + kGoodLine, false, 1},
        DamageCase{"an_empty_line", kHeaderLine + kGoodLine + "\n" + kGoodLine,
                   false, 1},
        DamageCase{"zeros_after_the_last_line",
                   kHeaderLine + kGoodLine + std::string(64, '\0'), false, 1},
        DamageCase{"a_value_given_twice", kHeaderLine + kGoodLine + kGoodLine,
                   false, 1},
        DamageCase{"a_lock_that_is_no_number",
                   kHeaderLine +
                       "20261216-101530-42 2026-12-16T10:15:30+0100 lock "
                       "\"on\"\n",
                   false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Two programs that write at once: every line stands whole, and each
// update reads back whole.
TEST_F(RecordFolder, TwoWritersAtOnceNeverSplitALine) {
  constexpr int kUpdates = 60;
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FileRecord r = record();
      for (int i = 0; i < kUpdates; ++i) {
        std::string id;
        CapturedUnit u = kUnit;
        u.userIdentity = "writer " + std::to_string(w) + " update " +
                         std::to_string(i) + std::string(300, 'x');
        if (!captureWhole(r, u, id)) ::_exit(1);
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const RecordContents c = read();
  EXPECT_TRUE(c.damagedLines.empty());
  EXPECT_EQ(c.updates.size(), 2u * kUpdates);
  for (const auto& u : c.updates) EXPECT_TRUE(u.captured) << u.id;
}

TEST_F(RecordFolder, AFolderThatCantBeMadeFailsWithTheReason) {
  spill(folder().substr(0, folder().rfind('/')), "a file, not a folder");
  FileRecord r = record();
  std::string id = "unchanged";
  EXPECT_FALSE(r.began(kUnit.address, kUnit.identity, kUnit.serial, id));
  EXPECT_EQ(id, "unchanged");
  EXPECT_EQ(r.lastError(), "Not a directory");
  EXPECT_FALSE(r.stage("x", UpdateStage::FlashStarted));
}

TEST_F(RecordFolder, NoFolderAtAllFailsWithTheReason) {
  FileRecord r("", [] { return kT0; });
  std::string id;
  EXPECT_FALSE(r.began(kUnit.address, kUnit.identity, kUnit.serial, id));
  EXPECT_THAT(r.lastError(), HasSubstr("no home folder"));
}

// The variables of one test, put back afterwards.
class Environment {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

struct FolderCase {
  const char* name;
  const char* stateHome;
  const char* home;
  std::string folder;
};

class DefaultFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DefaultFolder, FollowsTheXdgStateFolder) {
  Environment env;
  env.set("XDG_STATE_HOME", GetParam().stateHome);
  env.set("HOME", GetParam().home);
  EXPECT_EQ(gw::record::defaultFolder(), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, DefaultFolder,
    ::testing::Values(FolderCase{"state_home", "/var/tmp/st", "/home/op",
                                 "/var/tmp/st/gateway-update"},
                      FolderCase{"no_state_home", nullptr, "/home/op",
                                 "/home/op/.local/state/gateway-update"},
                      // A relative one is not to be used.
                      FolderCase{"relative_state_home", "st", "/home/op",
                                 "/home/op/.local/state/gateway-update"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gw::test
