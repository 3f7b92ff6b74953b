// mkimage OUTDIR [--bad-crc NAME] [--wrong-area NAME] [--wrong-model NAME]
//                [--bad-header NAME] [--short NAME]
// Writes the release images and web pages into OUTDIR, and each broken
// variant of the factory code image asked for under its NAME.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/release_files.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: mkimage OUTDIR [--bad-crc NAME] [--wrong-area NAME] "
               "[--wrong-model NAME] [--bad-header NAME] [--short NAME]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using gw::tools::Breakage;
  const std::pair<const char*, Breakage> kOptions[] = {
      {"--bad-crc", Breakage::BadCrc},
      {"--wrong-area", Breakage::WrongArea},
      {"--wrong-model", Breakage::WrongModel},
      {"--bad-header", Breakage::BadHeader},
      {"--short", Breakage::Short}};
  std::string dir;
  std::vector<gw::tools::File> files;
  for (int i = 1; i < argc; ++i) {
    bool matched = false;
    for (const auto& [option, how] : kOptions) {
      if (std::strcmp(argv[i], option) != 0) continue;
      if (i + 1 >= argc) return usage();
      files.push_back(gw::tools::brokenImage(argv[++i], how));
      matched = true;
    }
    if (matched) continue;
    if (argv[i][0] == '-' || !dir.empty()) return usage();
    dir = argv[i];
  }
  if (dir.empty()) return usage();
  for (auto& f : gw::tools::releaseImages()) files.insert(files.begin(), f);
  for (auto& f : gw::tools::webPages()) files.push_back(f);
  for (const auto& f : files) {
    if (!gw::tools::writeFile(dir, f)) {
      std::fprintf(stderr, "mkimage: cannot write %s/%s\n", dir.c_str(),
                   f.name.c_str());
      return 1;
    }
  }
  return 0;
}
