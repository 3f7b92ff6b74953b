/*
 * Makes the folder with mkdtemp, which fills in the six X characters in place; on failure path_
 * stays empty and the destructor removes nothing.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>

namespace gw::test {

TempDir::TempDir(const std::string& prefix) {
  std::error_code ec;
  const auto base = std::filesystem::temp_directory_path(ec);
  std::string pattern =
      (ec ? std::filesystem::path("/tmp") : base) / (prefix + "XXXXXX");
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace gw::test
