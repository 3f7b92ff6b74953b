// The release's image and web page files, made here (nothing of the
// maker's is shipped): the three flash images and the seven pages, with
// deterministic contents, and broken variants for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gw::tools {

struct File {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// "M5231ABoot.bin" (area -1), "M5246Relr3.bin" (area 100, revision "00.03",
// date "100825"), "M5258Blank.bin" (area 101, 0xFF payload); model 5246.
std::vector<File> releaseImages();

// 404.html, 501.html, index.html, config.html, confirm.html, reboot.html,
// Kelvra-Logo.gif.
std::vector<File> webPages();

// Ways to break the factory code image for the checks of vxi11_flash_file.
enum class Breakage { BadCrc, WrongArea, WrongModel, BadHeader, Short };
File brokenImage(const std::string& name, Breakage how);

// A valid image of area 101 with a 4 MiB deterministic payload, for
// timing a flash of the largest size the unit takes in one transfer.
File bigImage(const std::string& name);

// Writes the file into `dir`; false on failure.
bool writeFile(const std::string& dir, const File& file);

}  // namespace gw::tools
