// A fresh folder for one test's files.
#pragma once

#include <string>

namespace gw::test {

// A new folder under the system's temporary folder ($TMPDIR or /tmp), its
// name beginning with `prefix`; removed with all it holds by the
// destructor.  path() is empty when it could not be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "gw-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace gw::test
