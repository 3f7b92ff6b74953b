// gateway-mkimage OUTDIR [--bad-crc NAME] [--wrong-area NAME] [--wrong-model
// NAME]
//                [--bad-header NAME] [--short NAME] [--big NAME]
// Writes the release images and web pages into OUTDIR, each broken
// variant of the factory code image asked for under its NAME, and a valid
// 4 MiB image for timing a flash.  They are the simulated unit's: no
// firmware is in them.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gw_version.h"
#include "tools/release_files.h"

namespace {

constexpr const char* kUsage =
    "Usage: gateway-mkimage OUTDIR [--bad-crc NAME] [--wrong-area NAME]\n"
    "               [--wrong-model NAME] [--bad-header NAME] [--short NAME]\n"
    "               [--big NAME]\n";

void printHelp() {
  std::printf(
      "%s"
      "Writes into OUTDIR, a folder that must exist, the release's three\n"
      "flash images and seven web pages for the simulated model-5246 unit\n"
      "(gateway-sim).  They hold no firmware: never put them where an\n"
      "operator could program a real unit.\n"
      "\n"
      "Each option also writes, under NAME, the factory code image broken\n"
      "one way: a bad CRC, another flash area, another model, a bad header,\n"
      "or cut short.  --big NAME writes a valid image of 4 MiB for flash\n"
      "area 101, for timing a flash.\n"
      "\n"
      "  --help     this text\n"
      "  --version  the version\n",
      kUsage);
}

int usage() {
  std::fprintf(stderr, "%s(--help for more)\n", kUsage);
  return 2;
}

// Whether OUTDIR is a folder to write into; says why not.  A folder that
// is not there is not made: a mistyped OUTDIR would otherwise fill a new
// folder with images that nobody looks for.
bool isFolder(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT)
      std::fprintf(stderr, "gateway-mkimage: folder %s does not exist\n",
                   dir.c_str());
    else
      std::fprintf(stderr, "gateway-mkimage: %s: %s\n", dir.c_str(),
                   std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "gateway-mkimage: %s is not a folder\n", dir.c_str());
    return false;
  }
  return true;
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
    if (std::strcmp(argv[i], "--help") == 0 ||
        std::strcmp(argv[i], "-h") == 0) {
      printHelp();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("gateway-mkimage %s\n", GW_VERSION);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    bool matched = false;
    for (const auto& [option, how] : kOptions) {
      if (std::strcmp(argv[i], option) != 0) continue;
      if (i + 1 >= argc) {
        std::fprintf(stderr, "gateway-mkimage: %s needs a NAME\n", option);
        return usage();
      }
      files.push_back(gw::tools::brokenImage(argv[++i], how));
      matched = true;
    }
    if (matched) continue;
    if (std::strcmp(argv[i], "--big") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "gateway-mkimage: --big needs a NAME\n");
        return usage();
      }
      files.push_back(gw::tools::bigImage(argv[++i]));
      continue;
    }
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "gateway-mkimage: unknown option %s\n", argv[i]);
      return usage();
    }
    if (!dir.empty()) {
      std::fprintf(stderr, "gateway-mkimage: one OUTDIR only\n");
      return usage();
    }
    dir = argv[i];
  }
  if (dir.empty()) {
    std::fprintf(stderr, "gateway-mkimage: no OUTDIR\n");
    return usage();
  }
  if (!isFolder(dir)) return 1;
  for (auto& f : gw::tools::releaseImages()) files.insert(files.begin(), f);
  for (auto& f : gw::tools::webPages()) files.push_back(f);
  for (const auto& f : files) {
    errno = 0;
    if (!gw::tools::writeFile(dir, f)) {
      std::fprintf(stderr, "gateway-mkimage: cannot write %s/%s%s%s\n",
                   dir.c_str(), f.name.c_str(), errno != 0 ? ": " : "",
                   errno != 0 ? std::strerror(errno) : "");
      return 1;
    }
  }
  return 0;
}
