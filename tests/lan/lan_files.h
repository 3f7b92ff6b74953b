// Small pieces of the end-to-end runs' world: the working folder where the
// library reads the release files, the local date as the utility writes the
// calibration date, and the header of a release image.
#pragma once

#include <optional>
#include <string>

#include "vxi11/proto/image_format.h"

namespace gw::test {

// Makes a folder the working folder while it lives, then goes back.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  bool entered() const { return entered_; }

 private:
  std::string old_;
  bool entered_ = false;
};

// Today's date, "YYYY-MM-DD".
std::string localDate();

// The header of an image file; nothing when it has none.
std::optional<vxi11::proto::image::Header> imageHeader(const std::string& file);

}  // namespace gw::test
