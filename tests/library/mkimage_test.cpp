// gateway-mkimage as a program: where it is told to write, and what it says
// when it cannot.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/release_files.h"
#include "vxi11/proto/image_format.h"

namespace gw::test {
namespace {

// What stands at OUTDIR before the tool runs. The two missing kinds differ in whether the parent
// folder exists.
enum class Outdir { Folder, Missing, MissingParent, File };

struct OutdirCase {
  const char* name;
  Outdir outdir;
  int exitCode;
  std::string error;  // standard error, OUTDIR in place of "%"
};

void PrintTo(const OutdirCase& row, std::ostream* out) { *out << row.name; }

class MkimageOutdir : public testing::TestWithParam<OutdirCase> {
 protected:
  void SetUp() override {
#ifndef GW_MKIMAGE_TOOL
    // The skip returns from SetUp and keeps the test body from running, so the -1 that run() gives
    // without a tool is never compared.
    GTEST_SKIP() << "no gateway-mkimage in this build";
#endif
    ASSERT_FALSE(work_.path().empty());
  }

  // OUTDIR for the case, made as the case says.
  std::string outdir(Outdir kind) const {
    switch (kind) {
      case Outdir::Folder:
        return work_.path();
      case Outdir::Missing:
        return work_.file("nothere");
      case Outdir::MissingParent:
        return work_.file("nothere/below");
      case Outdir::File:
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the tool starts.
        std::ofstream(work_.file("plain")) << "not a folder\n";
        return work_.file("plain");
    }
    return {};
  }

  // Runs gateway-mkimage on OUTDIR: its exit status and standard error.
  std::pair<int, std::string> run(const std::string& dir) const {
#ifdef GW_MKIMAGE_TOOL
    const std::string err = work_.file("stderr");
    // The single quotes let the paths hold spaces, though not a single quote. In the Folder case
    // the stderr file lands in OUTDIR itself, which does no harm as only the release files' names
    // are looked up there.
    const int status = std::system((std::string(GW_MKIMAGE_TOOL) + " '" + dir +
                                    "' >/dev/null 2>'" + err + "'")
                                       .c_str());
    std::ostringstream text;
    // Inserting an empty file sets the stream's failbit, but str() still gives "", which is what
    // the Folder case expects.
    text << std::ifstream(err).rdbuf();
    // system() returns a wait status, not the exit code. A tool ended by a signal gives -1, which
    // matches no case.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
#else
    (void)dir;
    return {-1, {}};
#endif
  }

  TempDir work_{"gw-mkimage-"};
};

TEST_P(MkimageOutdir, WritesIntoAFolderOrSaysWhyNot) {
  const OutdirCase& c = GetParam();
  const std::string dir = outdir(c.outdir);
  const auto [exitCode, error] = run(dir);
  EXPECT_EQ(exitCode, c.exitCode);
  std::string expected = c.error;
  // The message holds the path of this run's temporary folder, so it can only be completed here.
  // Folder expects "" and has no % to replace.
  if (const auto at = expected.find('%'); at != std::string::npos)
    expected.replace(at, 1, dir);
  EXPECT_EQ(error, expected);
  // Every release file, or none of them and no folder made.
  for (const auto& files : {tools::releaseImages(), tools::webPages()}) {
    for (const auto& f : files) {
      struct stat st {};
      // When OUTDIR is a plain file, the path runs through it and stat fails, so the file counts
      // as not written.
      const bool written = stat((dir + "/" + f.name).c_str(), &st) == 0;
      EXPECT_EQ(written, c.exitCode == 0) << f.name;
      if (written) {
        EXPECT_EQ(st.st_size, static_cast<off_t>(f.bytes.size())) << f.name;
      }
    }
  }
  if (c.outdir == Outdir::Missing || c.outdir == Outdir::MissingParent) {
    struct stat st {};
    EXPECT_NE(stat(dir.c_str(), &st), 0) << "a folder was made";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MkimageOutdir,
    testing::Values(OutdirCase{"Folder", Outdir::Folder, 0, ""},
                    OutdirCase{"Missing", Outdir::Missing, 1,
                               "gateway-mkimage: folder % does not exist\n"},
                    OutdirCase{"MissingParent", Outdir::MissingParent, 1,
                               "gateway-mkimage: folder % does not exist\n"},
                    OutdirCase{"File", Outdir::File, 1,
                               "gateway-mkimage: % is not a folder\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --big: an image the unit takes whole, the largest one transfer carries.
TEST(MkimageBig, IsAValidImageOfTheLargestSize) {
  const tools::File big = tools::bigImage("Big.bin");
  namespace image = vxi11::proto::image;
  const auto header = image::parseHeader(big.bytes.data(), big.bytes.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->area, 101);
  EXPECT_EQ(header->model, image::kModel);
  EXPECT_EQ(header->length, 4u << 20);
  EXPECT_LE(header->length, image::kMaxPayload);
  // This has to stop the test on failure: the checksum below reads header->length bytes after the
  // header and would run past a shorter buffer.
  ASSERT_EQ(big.bytes.size(), image::kHeaderSize + header->length);
  EXPECT_EQ(image::crc32(big.bytes.data() + image::kHeaderSize, header->length),
            header->crc32);
}

}  // namespace
}  // namespace gw::test
