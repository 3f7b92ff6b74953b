// The desktop's answers to choosing a help file: files on disk, the
// program's and the working folder, and whether an installed application
// declares that it opens files of a kind.
#pragma once

#include "shell/help.h"

namespace gw::window {

class DesktopHelpPlaces : public shell::HelpPlaces {
 public:
  bool isFile(const std::string& path) const override;
  bool hasViewerFor(const std::string& path) const override;
  std::string programFolder() const override;
  std::string workingFolder() const override;
};

}  // namespace gw::window
