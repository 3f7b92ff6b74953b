// The two ways of showing help: the Help button and a double click on the
// window's free area.  Each opens its help file where that file is there
// and the desktop has a viewer for it; otherwise the operator's guide that
// the package ships, so a click always shows something.
#pragma once

#include <string>

#include "core/program.h"

namespace gw::shell {

// What choosing a help file asks of the machine: the window gives the
// desktop's answers, tests a fake.
class HelpPlaces {
 public:
  virtual ~HelpPlaces() = default;
  virtual bool isFile(const std::string& path) const = 0;
  // Whether an installed program opens files of this kind.
  virtual bool hasViewerFor(const std::string& path) const = 0;
  virtual std::string programFolder() const = 0;
  virtual std::string workingFolder() const = 0;
};

// The Help button: the help file, named without a folder, found beside the
// program or else in the working folder, at its default topic.
void HelpClick(core::Program& p, const HelpPlaces& places);
// A double click on the window's free area: the file at the double-click
// help path, at its contents.
void DoubleClick(core::Program& p, const HelpPlaces& places);

}  // namespace gw::shell
