/*
 * Switches the process's working folder for a scope, formats today's local date, and reads an
 * image's header from disk.
 */
#include "tests/lan/lan_files.h"

#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

namespace gw::test {

WorkingFolder::WorkingFolder(const std::string& folder) {
  std::error_code error;
  old_ = std::filesystem::current_path(error).string();
  // Entered only when the old folder is known, so the destructor has somewhere to return to.
  entered_ = !error && !folder.empty() && ::chdir(folder.c_str()) == 0;
}

WorkingFolder::~WorkingFolder() {
  if (entered_) (void)::chdir(old_.c_str());
}

std::string localDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::optional<vxi11::proto::image::Header> imageHeader(
    const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> header(vxi11::proto::image::kHeaderSize);
  in.read(reinterpret_cast<char*>(header.data()),
          static_cast<std::streamsize>(header.size()));
  // A file that cannot be opened or is shorter than kHeaderSize fails the read and gives nothing.
  if (!in) return std::nullopt;
  return vxi11::proto::image::parseHeader(header.data(), header.size());
}

}  // namespace gw::test
