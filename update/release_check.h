// The release's files checked before anything is sent to the unit: the
// three images (each as its flash step will read it) and the web pages.
// Nothing is sent; a release that fails is refused whole, before the unit
// is touched, rather than one step at a time with the unit half written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/program.h"

namespace gw::update {

struct ReleaseFault {
  // The flash step whose image failed (0 boot, 1 factory code, 2 user
  // program); nothing for a web page.
  std::optional<int> step;
  std::string file;
  std::int16_t status = 0;
};

// The first image that fails its check, or nothing.
std::optional<ReleaseFault> badImage(core::Program& p);
// The first web page that fails its check (or the list, for a page named
// twice), or nothing.
std::optional<ReleaseFault> badWebPage(core::Program& p);

// "M5246Relr3.bin in /var/lib/gateway-update: image made for another
// model"
std::string describeFault(core::Program& p, const ReleaseFault& f);

}  // namespace gw::update
